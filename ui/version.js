// The client version shown in the start page footer; the build writes it in.
window.QUORVALE_DESKTOP_VERSION = '@QUORVALE_VERSION@';
