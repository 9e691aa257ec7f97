// Puts time limits on the service's translation calls, so that a translation
// that hangs ends with an error or a fallback instead of waiting for ever, and
// makes file messages translate by their caption, never by their file name.
(() => {
  'use strict';

  const SERVICE_ORIGIN = '@QUORVALE_SERVICE_ORIGIN@';

  if (location.origin !== SERVICE_ORIGIN || window.top !== window) {
    return;
  }

  const TRANSLATE_PATH = '/api/translate';
  const TRANSLATE_LIMIT_MS = 20000;
  const DETECT_LIMIT_MS = 2500;
  const ON_DEVICE_LIMIT_MS = 5000;
  const FAILED_KEY = 'translate.failed';
  const FAILED_TEXT = 'Translation failed';

  // Settles with the operation's outcome, or with the fallback's once the limit
  // has passed. The operation itself keeps running unless the fallback stops it.
  function withTimeLimit(operation, limitMs, fallback) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        try {
          resolve(fallback());
        } catch (error) {
          reject(error);
        }
      }, limitMs);
      new Promise((started) => started(operation())).then(
        (value) => {
          clearTimeout(timer);
          resolve(value);
        },
        (error) => {
          clearTimeout(timer);
          reject(error);
        },
      );
    });
  }

  function translateFailedText() {
    if (typeof window.t === 'function') {
      try {
        const text = window.t(FAILED_KEY);
        // A text function that has no text for a key usually answers with the key itself.
        if (typeof text === 'string' && text !== '' && text !== FAILED_KEY) {
          return text;
        }
      } catch {
        // No usable text: the English one below.
      }
    }
    return FAILED_TEXT;
  }

  function isAbortSignal(value) {
    return Boolean(value) && typeof value.addEventListener === 'function' && 'aborted' in value;
  }

  function wrapSourceText(sourceText, plainText) {
    return function translationSourceText(message, ...rest) {
      if (message?.kind !== 'file' || typeof message.communityText === 'string') {
        return sourceText.call(this, message, ...rest);
      }
      const caption = String(plainText(message) ?? '').trim();
      const fileName = String(message.mediaName ?? '').trim();
      if (caption === '' || caption === fileName || caption === 'file') {
        return '';
      }
      return caption;
    };
  }

  function wrapApi(api) {
    return function limitedApi(path, options, ...rest) {
      if (path !== TRANSLATE_PATH) {
        return api.call(this, path, options, ...rest);
      }
      const controller = new AbortController();
      const callerSignal = isAbortSignal(options?.signal) ? options.signal : null;
      const forwardAbort = () => controller.abort(callerSignal.reason);
      if (callerSignal?.aborted) {
        controller.abort(callerSignal.reason);
      } else if (callerSignal) {
        callerSignal.addEventListener('abort', forwardAbort, { once: true });
      }
      const request = withTimeLimit(
        () => api.call(this, path, { ...options, signal: controller.signal }, ...rest),
        TRANSLATE_LIMIT_MS,
        () => {
          controller.abort();
          throw new Error(translateFailedText());
        },
      );
      return request.finally(() => callerSignal?.removeEventListener('abort', forwardAbort));
    };
  }

  function limited(operation, limitMs, fallbackValue) {
    return function limitedOperation(...args) {
      return withTimeLimit(() => operation.apply(this, args), limitMs, () => fallbackValue);
    };
  }

  function install() {
    const { translationSourceText, messagePlainText, detectSourceLanguage, translateOnDevice, api } = window;
    if (typeof translationSourceText === 'function' && typeof messagePlainText === 'function') {
      window.translationSourceText = wrapSourceText(translationSourceText, messagePlainText);
    }
    if (typeof detectSourceLanguage === 'function') {
      window.detectSourceLanguage = limited(detectSourceLanguage, DETECT_LIMIT_MS, 'auto');
    }
    if (typeof translateOnDevice === 'function') {
      window.translateOnDevice = limited(translateOnDevice, ON_DEVICE_LIMIT_MS, null);
    }
    if (typeof api === 'function') {
      window.api = wrapApi(api);
    }
  }

  // The service defines its functions while the document is parsed.
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', install, { once: true });
  } else {
    install();
  }
})();
