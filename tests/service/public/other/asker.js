// A frame of another site asking for the service's permissions; each answer goes to the parent.
'use strict';

function report(what, promise) {
  promise.then((value) => parent.postMessage({ what, value: String(value) }, '*'),
    (error) => parent.postMessage({ what, value: `error ${error.name}` }, '*'));
}

document.getElementById('ask').addEventListener('click', () => {
  report('notification', Notification.requestPermission());
  report('microphone', navigator.mediaDevices
    ? navigator.mediaDevices.getUserMedia({ audio: true }).then((stream) => stream.getAudioTracks().length)
    : Promise.reject(new Error('no media devices')));
  report('clipboard', navigator.clipboard.readText());
});

// Where the button is, so that a test can press it for real (a user's click).
const box = document.getElementById('ask').getBoundingClientRect();
parent.postMessage({ what: 'layout', value: [box.left, box.top, box.width, box.height].map(Math.round).join(',') }, '*');
