// Shows the service's two music playlist buttons only when the signed-in user
// has at least one MP3 track in one of their conversations.
/* global state, isCiphertextUndecryptable -- the service page's own globals, declared by its scripts */
(() => {
  'use strict';

  const SERVICE_ORIGIN = '@QUORVALE_SERVICE_ORIGIN@';

  if (location.origin !== SERVICE_ORIGIN || window.top !== window) {
    return;
  }

  const BUTTON_IDS = ['music-playlists-btn', 'profile-playlists-btn'];
  const PAGE_SIZE = 200;
  const SCHEDULE_DELAY_MS = 50;
  const SOCKET_TYPES = new Set(['message', 'message-deleted', 'message-edited', 'conversation', 'hello']);
  const MP3_TYPES = new Set(['audio/mpeg', 'audio/mp3']);
  const MP3_ADDRESS = /\.mp3(?:[?#]|$)/i;

  // Conversation id (as text) to { key, found }.
  const cache = new Map();
  let owner = null;
  let signature = '';
  let revision = 0;
  let available = false;
  let pendingTimer = null;
  let socket = null;

  // The service declares its state and helpers as globals of its own scripts,
  // which run after this one; they are looked up only when needed. A global
  // declared with let or const cannot be read before its declaration has run.
  function serviceState() {
    try {
      const value = typeof state !== 'undefined' ? state : undefined;
      return value !== null && typeof value === 'object' ? value : undefined;
    } catch {
      return undefined;
    }
  }

  function undecryptableTest() {
    try {
      return typeof isCiphertextUndecryptable === 'function' ? isCiphertextUndecryptable : null;
    } catch {
      return null;
    }
  }

  function currentUserId() {
    const id = serviceState()?.me?.id;
    return id === undefined ? null : id;
  }

  function sameId(a, b) {
    return a !== null && a !== undefined && b !== null && b !== undefined && String(a) === String(b);
  }

  function isMp3Track(message) {
    if (!message || message.kind !== 'audio' || typeof message.mediaUrl !== 'string' || message.mediaUrl === '') {
      return false;
    }
    const undecryptable = undecryptableTest();
    if (undecryptable && undecryptable(message)) {
      return false;
    }
    const { mediaName, mediaMime, mediaUrl } = message;
    return (typeof mediaName === 'string' && mediaName.toLowerCase().endsWith('.mp3'))
      || (typeof mediaMime === 'string' && MP3_TYPES.has(mediaMime.toLowerCase()))
      || MP3_ADDRESS.test(mediaUrl);
  }

  function paint() {
    const service = serviceState();
    const userId = currentUserId();
    const show = userId !== null && owner === userId && Boolean(service?.musicPlaylistsEnabled) && available;
    for (const id of BUTTON_IDS) {
      const button = document.getElementById(id);
      // The document observer sees this write too; the next paint then finds nothing to change.
      if (button && button.hidden !== !show) {
        button.hidden = !show;
      }
    }
  }

  function schedule() {
    if (pendingTimer !== null) {
      return;
    }
    pendingTimer = setTimeout(() => {
      pendingTimer = null;
      refresh().catch(() => {
        // A refresh that cannot finish leaves the buttons as they are; the next change tries again.
      });
    }, SCHEDULE_DELAY_MS);
  }

  function forget(conversationId) {
    if (conversationId === null || conversationId === undefined) {
      cache.clear();
    } else {
      cache.delete(String(conversationId));
    }
    signature = '';
    revision += 1;
    schedule();
  }

  function onSocketMessage(event) {
    let data;
    try {
      data = JSON.parse(event.data);
    } catch {
      return;
    }
    if (data === null || typeof data !== 'object' || !SOCKET_TYPES.has(data.type)) {
      return;
    }
    forget(data.conversationId ?? data.message?.conversationId ?? data.conversation?.id);
  }

  function listenTo(next) {
    const usable = next && typeof next.addEventListener === 'function' ? next : null;
    if (usable === socket) {
      return;
    }
    socket?.removeEventListener('message', onSocketMessage);
    socket = usable;
    socket?.addEventListener('message', onSocketMessage);
  }

  // Answers true or false, or undefined when the refresh it belongs to is stale.
  async function scan(conversationId, scanRevision) {
    let cursor = null;
    for (;;) {
      if (revision !== scanRevision) {
        return undefined;
      }
      let path = `/api/conversations/${conversationId}/messages?limit=${PAGE_SIZE}`;
      if (cursor !== null) {
        path += `&before=${cursor}`;
      }
      let page;
      try {
        page = await window.api(path, {});
      } catch (error) {
        if (revision !== scanRevision) {
          return undefined;
        }
        throw error;
      }
      if (revision !== scanRevision) {
        return undefined;
      }
      if (!page || !Array.isArray(page.messages)) {
        throw new Error('Missing message history');
      }
      if (page.messages.some(isMp3Track)) {
        return true;
      }
      if (!page.hasMore) {
        return false;
      }
      const next = Number(page.nextBefore);
      if (!Number.isSafeInteger(next) || next < 1 || (cursor !== null && next >= cursor)) {
        throw new Error('Invalid message cursor');
      }
      cursor = next;
    }
  }

  function conversationKey(conversation, service) {
    const loaded = Array.isArray(service.messages) ? service.messages : [];
    const tracks = sameId(conversation.id, service.activeId)
      ? loaded.filter(isMp3Track).map((message) => message.id)
      : null;
    return JSON.stringify([conversation.lastMessage ?? null, tracks]);
  }

  async function refresh() {
    const service = serviceState();
    listenTo(service?.ws);

    const userId = currentUserId();
    if (userId !== owner) {
      owner = userId;
      cache.clear();
      available = false;
      signature = '';
      revision += 1;
    }
    paint();

    if (owner === null || !service?.musicPlaylistsEnabled || typeof window.api !== 'function') {
      return;
    }

    const conversations = Array.isArray(service.conversations) ? service.conversations : [];
    const entries = conversations
      .filter((conversation) => Number.isSafeInteger(conversation?.id) && conversation.id > 0)
      .map((conversation) => [conversation.id, conversationKey(conversation, service)]);
    const nextSignature = JSON.stringify([owner, entries]);
    if (nextSignature === signature) {
      return;
    }
    signature = nextSignature;
    revision += 1;
    const ownRevision = revision;

    let found = false;
    let complete = true;
    for (const [id, key] of entries) {
      const cached = cache.get(String(id));
      let answer;
      if (cached && cached.key === key) {
        answer = cached.found;
      } else {
        try {
          answer = await scan(id, ownRevision);
        } catch {
          // A conversation that cannot be read is not one without music.
          complete = false;
          continue;
        }
        if (revision !== ownRevision || answer === undefined) {
          return;
        }
        cache.set(String(id), { key, found: answer });
      }
      if (answer) {
        found = true;
        break;
      }
    }

    if (revision !== ownRevision) {
      return;
    }
    if (found || complete) {
      available = found;
    }
    if (!complete) {
      // The next refresh reads the missing conversations again.
      signature = '';
    }
    paint();
  }

  new MutationObserver(() => {
    paint();
    schedule();
  }).observe(document, {
    childList: true,
    subtree: true,
    attributes: true,
    attributeFilter: ['hidden', 'id'],
  });

  const rescanAll = () => forget(null);
  window.addEventListener('focus', rescanAll);
  window.addEventListener('online', rescanAll);

  schedule();
})();
