'use strict';
// The music playlist buttons page script in headless Chromium, on the fake clock, against a
// stand-in service: its state object, a recording request function and a fake web socket.

const assert = require('node:assert/strict');
const { after, before, test } = require('node:test');
const { launchChromium } = require('./support');
const { SERVICE_ROOT, openServicePage } = require('./page_scripts_support');

let browser;
before(async () => {
  browser = await launchChromium();
});
after(() => browser.close());

const text = (id) => ({ id, kind: 'text', text: 'hi' });
const audio = (id, fields) => ({ id, kind: 'audio', mediaUrl: `/media/${id}`, mediaName: 'voice', ...fields });
const mp3 = (id) => audio(id, { mediaName: 'song.mp3' });
const last = (messages) => ({ messages, hasMore: false });
const more = (messages, nextBefore) => ({ messages, hasMore: true, nextBefore });
const history = (id, cursor) => `/api/conversations/${id}/messages?limit=200${cursor ? `&before=${cursor}` : ''}`;

const conversation = (id) => ({ id, lastMessage: { id: id * 100, kind: 'text' } });

// No refresh of these pages needs more requests than this.
const REQUEST_CAP = 100;

// `histories` maps a conversation id to its pages by cursor ("first" for the first page); a page
// may also be "hang" (held until the test answers it) or "fail" (the request fails).
function servicePage({ state, histories, withApi = true }) {
  return `<!doctype html><html><head><meta charset="utf-8"></head><body>
    <nav><button id="music-playlists-btn">Music</button></nav>
    <section><button id="profile-playlists-btn">Playlists</button></section>
    <script>
      class FakeSocket extends EventTarget {
        receive(data) {
          this.dispatchEvent(new MessageEvent('message', { data: typeof data === 'string' ? data : JSON.stringify(data) }));
        }
      }
      window.FakeSocket = FakeSocket;
      window.histories = ${JSON.stringify(histories)};
      window.requests = [];
      window.held = [];
      // A script that keeps asking would otherwise loop here for ever: it gets an error instead,
      // and the test fails with this message.
      window.requestsLeft = ${REQUEST_CAP};
      if (${withApi}) {
        window.api = async (path) => {
          if (--requestsLeft < 0) {
            window.fixtureError = 'more than ${REQUEST_CAP} history requests';
            throw new Error(fixtureError);
          }
          requests.push(path);
          const [, id, cursor] = /^\\/api\\/conversations\\/(\\d+)\\/messages\\?limit=200(?:&before=(\\d+))?$/.exec(path) ?? [];
          const page = (histories[id] ?? {})[cursor ?? 'first'];
          if (page === 'hang') {
            return new Promise((resolve) => held.push({ path, resolve }));
          }
          if (page === undefined || page === 'fail') {
            throw new Error('request failed: ' + path);
          }
          return structuredClone(page);
        };
      }
      function isCiphertextUndecryptable(message) {
        return message.undecryptable === true;
      }
      let state = ${JSON.stringify(state)};
      state.ws = new FakeSocket();
      // Counts every write of a button's hidden property after the page's own start.
      window.hiddenWrites = 0;
      new MutationObserver((records) => {
        hiddenWrites += records.filter((record) => record.attributeName === 'hidden').length;
      }).observe(document, { attributes: true, subtree: true });
    </script>
  </body></html>`;
}

const USER_STATE = {
  me: { id: 7 },
  musicPlaylistsEnabled: true,
  conversations: [conversation(1), conversation(2)],
  messages: [],
  activeId: null,
};

class MusicPage {
  static async open(t, { state = {}, histories, withApi }) {
    const page = await openServicePage(t, browser, {
      pages: { [SERVICE_ROOT]: servicePage({ state: { ...USER_STATE, ...state }, histories, withApi }) },
    });
    const view = new MusicPage(page);
    await view.settle();
    return view;
  }

  constructor(page) {
    this.page = page;
  }

  // Runs the pending refresh, and the one that the buttons' own change schedules.
  async settle() {
    await this.page.clock.runFor(50);
    await this.page.clock.runFor(50);
  }

  hidden() {
    return this.page.evaluate(() =>
      ['music-playlists-btn', 'profile-playlists-btn'].map((id) => document.getElementById(id).hidden));
  }

  // The history requests since the last look.
  async requests() {
    const { requests, fixtureError } = await this.page.evaluate(() => ({
      requests: window.requests.splice(0), fixtureError: window.fixtureError,
    }));
    assert.equal(fixtureError, undefined);
    return requests;
  }

  // Runs `change(state, argument)` in the page. The service's `state` is a global of its page
  // script but not a window property, so the change is compiled as global code of the page.
  withState(change, argument) {
    return this.page.evaluate(([source, value]) => {
      window.eval(`(value) => (${source})(state, value)`)(value);
    }, [change.toString(), argument]);
  }

  setHistory(id, pages) {
    return this.page.evaluate(([key, value]) => { window.histories[key] = value; }, [id, pages]);
  }

  receive(data) {
    return this.withState((state, message) => state.ws.receive(message), data);
  }

  touchDocument() {
    return this.page.evaluate(() => document.body.append(document.createElement('span')));
  }
}

test('the buttons show only for a signed-in user with an MP3 track', async (t) => {
  const none = { 1: { first: last([text(1)]) }, 2: { first: last([text(2)]) } };
  const trackIn1 = (message) => ({ 1: { first: last([text(1), message]) }, 2: { first: last([text(2)]) } });
  const cases = [
    { name: 'no signed-in user', state: { me: null }, histories: trackIn1(mp3(5)), hidden: true, requests: [] },
    { name: 'the feature off', state: { musicPlaylistsEnabled: false }, histories: trackIn1(mp3(5)), hidden: true, requests: [] },
    { name: 'no request function', withApi: false, histories: trackIn1(mp3(5)), hidden: true, requests: [] },
    { name: 'no MP3 anywhere', histories: none, hidden: true, requests: [history(1), history(2)] },
    { name: 'audio/mpeg', histories: trackIn1(audio(5, { mediaMime: 'audio/mpeg' })), hidden: false, requests: [history(1)] },
    { name: 'Audio/MP3', histories: trackIn1(audio(5, { mediaMime: 'Audio/MP3' })), hidden: false, requests: [history(1)] },
    { name: 'a name ending in .Mp3', histories: trackIn1(audio(5, { mediaName: 'Song.Mp3' })), hidden: false, requests: [history(1)] },
    { name: '.MP3 followed by a query', histories: trackIn1(audio(5, { mediaUrl: 'https://cdn.example/t/5.MP3?sig=a' })),
      hidden: false, requests: [history(1)] },
    { name: '.mp3 followed by a fragment', histories: trackIn1(audio(5, { mediaUrl: '/t/5.mp3#t=10' })),
      hidden: false, requests: [history(1)] },
    { name: '.mp3 inside the address', histories: trackIn1(audio(5, { mediaUrl: '/t/5.mp3x', mediaMime: 'audio/ogg' })),
      hidden: true, requests: [history(1), history(2)] },
    { name: 'a media type with parameters', histories: trackIn1(audio(5, { mediaMime: 'audio/mpeg; rate=44100' })),
      hidden: true, requests: [history(1), history(2)] },
    { name: 'no media address', histories: trackIn1(audio(5, { mediaUrl: '', mediaName: 'a.mp3' })),
      hidden: true, requests: [history(1), history(2)] },
    { name: 'a file, not audio', histories: trackIn1({ id: 5, kind: 'file', mediaUrl: '/t/a.mp3', mediaName: 'a.mp3' }),
      hidden: true, requests: [history(1), history(2)] },
    { name: 'an unreadable encrypted track', histories: trackIn1({ ...mp3(5), undecryptable: true }),
      hidden: true, requests: [history(1), history(2)] },
    { name: 'a track on a later history page',
      histories: { 1: { first: more([text(900)], 500), 500: last([mp3(5)]) } },
      hidden: false, requests: [history(1), history(1, 500)] },
    { name: 'only conversations with a usable id',
      state: { conversations: [{ id: 0 }, { id: -2 }, { id: '3' }, { id: 1.5 }, conversation(2)] },
      histories: none, hidden: true, requests: [history(2)] },
  ];
  for (const { name, state, histories, withApi, hidden, requests } of cases) {
    await t.test(name, async (t) => {
      const view = await MusicPage.open(t, { state, histories, withApi });
      assert.deepEqual(await view.hidden(), [hidden, hidden]);
      assert.deepEqual(await view.requests(), requests);
    });
  }
});

test('a socket message rereads only its conversation; the others come from the cache', async (t) => {
  const view = await MusicPage.open(t, {
    state: { conversations: [conversation(1), conversation(2), conversation(3)] },
    histories: { 1: { first: last([text(1)]) }, 2: { first: last([text(2)]) }, 3: { first: last([text(3)]) } },
  });
  assert.deepEqual(await view.requests(), [history(1), history(2), history(3)]);

  const messages = [
    [{ type: 'message', message: { id: 9, conversationId: 2 } }, [2]],
    [{ type: 'message-deleted', conversationId: 3 }, [3]],
    [{ type: 'message-edited', message: { id: 9, conversationId: 1 } }, [1]],
    [{ type: 'conversation', conversation: { id: 2 } }, [2]],
    [{ type: 'hello' }, [1, 2, 3]],
    [{ type: 'typing', conversationId: 1 }, []],
    ['{"type": "message", "conversationId": 1', []],
  ];
  for (const [message, reread] of messages) {
    await view.receive(message);
    await view.settle();
    assert.deepEqual(await view.requests(), reread.map((id) => history(id)), JSON.stringify(message));
  }
  assert.deepEqual(await view.hidden(), [true, true]);

  // A new MP3 track arrives in conversation 3.
  await view.setHistory(3, { first: last([mp3(31)]) });
  await view.withState((state) => { state.conversations[2].lastMessage = { id: 31, kind: 'audio' }; });
  await view.receive({ type: 'message', message: { id: 31, conversationId: 3 } });
  await view.settle();
  assert.deepEqual(await view.requests(), [history(3)]);
  assert.deepEqual(await view.hidden(), [false, false]);

  // A new socket replaces the old one at the next refresh.
  await view.withState((state) => {
    window.oldSocket = state.ws;
    state.ws = new window.FakeSocket();
  });
  await view.touchDocument();
  await view.settle();
  await view.requests();
  await view.page.evaluate(() => window.oldSocket.receive({ type: 'hello' }));
  await view.settle();
  assert.deepEqual(await view.requests(), [], 'the old socket is no longer heard');
  await view.receive({ type: 'message', conversationId: 1 });
  await view.settle();
  assert.deepEqual(await view.requests(), [history(1)]);
});

test('bursts of changes merge into one refresh 50 ms later, and unchanged buttons are not written', async (t) => {
  const view = await MusicPage.open(t, { histories: { 1: { first: last([mp3(5)]) } } });
  assert.deepEqual(await view.requests(), [history(1)]);
  const writes = await view.page.evaluate(() => window.hiddenWrites);

  for (let i = 0; i < 5; i += 1) {
    await view.receive({ type: 'message', conversationId: 1 });
    await view.touchDocument();
  }
  await view.page.clock.runFor(49);
  assert.deepEqual(await view.requests(), [], 'nothing before 50 ms');
  await view.page.clock.runFor(1);
  assert.deepEqual(await view.requests(), [history(1)], 'one reading for the burst');
  await view.settle();
  assert.deepEqual(await view.hidden(), [false, false]);
  assert.equal(await view.page.evaluate(() => window.hiddenWrites), writes, 'no write without a change');
});

test('a conversation that cannot be read leaves the buttons as they were', async (t) => {
  const failures = [
    { name: 'a cursor that does not decrease', pages: { first: more([text(1)], 10), 10: more([text(2)], 10) },
      requests: [history(1), history(1, 10)] },
    { name: 'a cursor that grows', pages: { first: more([text(1)], 10), 10: more([text(2)], 11) },
      requests: [history(1), history(1, 10)] },
    { name: 'a cursor below 1', pages: { first: more([text(1)], 0) }, requests: [history(1)] },
    { name: 'a cursor that is no number', pages: { first: more([text(1)], 'older') }, requests: [history(1)] },
    { name: 'an unsafe cursor', pages: { first: more([text(1)], 2 ** 53) }, requests: [history(1)] },
    { name: 'Missing message history', pages: { first: { hasMore: false } }, requests: [history(1)] },
    { name: 'a failed request', pages: { first: 'fail' }, requests: [history(1)] },
  ];
  for (const { name, pages, requests } of failures) {
    await t.test(name, async (t) => {
      const view = await MusicPage.open(t, { histories: { 1: { first: last([mp3(5)]) }, 2: { first: last([text(2)]) } } });
      assert.deepEqual(await view.hidden(), [false, false]);
      await view.requests();

      await view.setHistory(1, pages);
      await view.receive({ type: 'message', conversationId: 1 });
      await view.settle();
      assert.deepEqual(await view.requests(), [...requests, history(2)], 'the walk goes on');
      assert.deepEqual(await view.hidden(), [false, false], 'an incomplete walk is not "no music"');

      // The next refresh reads the missing conversation again, and a complete walk decides.
      await view.setHistory(1, { first: last([text(1)]) });
      await view.touchDocument();
      await view.settle();
      assert.deepEqual(await view.requests(), [history(1)]);
      assert.deepEqual(await view.hidden(), [true, true]);
    });
  }

  await t.test('a track elsewhere still shows the buttons', async (t) => {
    const view = await MusicPage.open(t, { histories: { 1: { first: 'fail' }, 2: { first: last([mp3(5)]) } } });
    // The buttons' change starts another refresh, which tries the unreadable one again.
    assert.deepEqual(await view.requests(), [history(1), history(2), history(1)]);
    assert.deepEqual(await view.hidden(), [false, false]);
  });
});

test('conversation keys follow the last message and the open conversation’s loaded tracks', async (t) => {
  const view = await MusicPage.open(t, {
    state: { activeId: 1 },
    histories: { 1: { first: last([text(1)]) }, 2: { first: last([text(2)]) } },
  });
  assert.deepEqual(await view.requests(), [history(1), history(2)]);

  await view.touchDocument();
  await view.settle();
  assert.deepEqual(await view.requests(), [], 'nothing changed, nothing read');

  await view.withState((state) => { state.conversations[1].lastMessage = { id: 201, kind: 'text' }; });
  await view.touchDocument();
  await view.settle();
  assert.deepEqual(await view.requests(), [history(2)], 'a new last message');

  // A track loaded in the open conversation, without a new last message.
  await view.setHistory(1, { first: last([mp3(12)]) });
  await view.withState((state, track) => { state.messages = [track]; }, mp3(12));
  await view.touchDocument();
  await view.settle();
  assert.deepEqual(await view.requests(), [history(1)]);
  assert.deepEqual(await view.hidden(), [false, false]);
});

test('focus and coming back online read every conversation again', async (t) => {
  const view = await MusicPage.open(t, { histories: { 1: { first: last([text(1)]) }, 2: { first: last([text(2)]) } } });
  await view.requests();
  for (const event of ['focus', 'online']) {
    await view.page.evaluate((type) => window.dispatchEvent(new Event(type)), event);
    await view.settle();
    assert.deepEqual(await view.requests(), [history(1), history(2)], event);
  }
});

test('an answer for a user who has left is dropped', async (t) => {
  const view = await MusicPage.open(t, { histories: { 1: { first: last([text(1)]) }, 2: { first: last([text(2)]) } } });
  await view.requests();
  await view.setHistory(1, { first: 'hang' });
  await view.receive({ type: 'message', conversationId: 1 });
  await view.settle();
  assert.deepEqual(await view.requests(), [history(1)]);
  await view.touchDocument();
  await view.settle();
  assert.deepEqual(await view.requests(), [], 'an unrelated change starts no second reading');

  // Another user signs in while the reading hangs; they have no music.
  await view.withState((state) => {
    state.me = { id: 8 };
    state.conversations = [{ id: 4, lastMessage: null }];
  });
  await view.setHistory(4, { first: last([]) });
  await view.page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await view.settle();
  assert.deepEqual(await view.requests(), [history(4)]);

  await view.page.evaluate((track) => window.held[0].resolve({ messages: [track], hasMore: false }), mp3(5));
  await view.settle();
  assert.deepEqual(await view.hidden(), [true, true]);
  assert.deepEqual(await view.requests(), []);
});

test('a new user never sees the previous user’s buttons, not even before their own reading', async (t) => {
  const cases = [
    { name: 'another user, whose reading hangs', me: { id: 8 } },
    { name: 'signed out', me: null },
  ];
  for (const { name, me } of cases) {
    await t.test(name, async (t) => {
      const view = await MusicPage.open(t, { histories: { 1: { first: last([mp3(5)]) }, 2: { first: last([text(2)]) } } });
      assert.deepEqual(await view.hidden(), [false, false]);
      await view.setHistory(1, { first: 'hang' });
      await view.setHistory(2, { first: 'hang' });
      await view.withState((state, user) => {
        state.me = user;
      }, me);
      // The next change of the document repaints at once, before any refresh has run.
      await view.touchDocument();
      assert.deepEqual(await view.hidden(), [true, true], 'at once');
      await view.settle();
      assert.deepEqual(await view.hidden(), [true, true], 'while their reading hangs');
    });
  }
});

test('a late answer does not overwrite a newer one', async (t) => {
  const view = await MusicPage.open(t, { histories: { 1: { first: 'hang' }, 2: { first: last([text(2)]) } } });
  await view.page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await view.settle();
  assert.deepEqual(await view.requests(), [history(1), history(1)]);

  // The newer reading finds a track; then the older one answers that there is none.
  await view.page.evaluate((track) => window.held[1].resolve({ messages: [track], hasMore: false }), mp3(5));
  await view.settle();
  assert.deepEqual(await view.hidden(), [false, false]);
  await view.page.evaluate(() => window.held[0].resolve({ messages: [], hasMore: false }));
  await view.settle();

  // A later refresh still finds the newer answer in the cache.
  await view.receive({ type: 'message', conversationId: 2 });
  await view.settle();
  assert.deepEqual(await view.requests(), []);
  assert.deepEqual(await view.hidden(), [false, false]);
});

test('the buttons are hidden before the first refresh and follow the feature being switched on and off', async (t) => {
  const fixture = `<!doctype html><html><body>
<button id="music-playlists-btn">M</button><button id="profile-playlists-btn">P</button>
<script>
window.firstSeen = document.getElementById('music-playlists-btn').hidden;
window.requests = [];
window.api = async (path) => {
  if (requests.length >= ${REQUEST_CAP}) throw new Error('more than ${REQUEST_CAP} history requests');
  requests.push(path);
  return { messages: [{ id: 1, kind: 'audio', mediaUrl: '/x.mp3?a', mediaMime: 'audio/mpeg' }], hasMore: false };
};
let state = { me: { id: 7 }, musicPlaylistsEnabled: false, conversations: [{ id: 1, lastMessage: null }],
  messages: [], activeId: null, ws: null };
</script></body></html>`;
  const page = await openServicePage(t, browser, { pages: { [SERVICE_ROOT]: fixture } });
  const buttons = () => page.evaluate(() => [document.getElementById('music-playlists-btn').hidden,
    document.getElementById('profile-playlists-btn').hidden, window.requests.length]);
  const setEnabled = async (enabled) => {
    await page.evaluate((on) => window.eval(`state.musicPlaylistsEnabled = ${on}`), enabled);
    await page.evaluate(() => document.body.append(document.createElement('i')));
    await page.clock.runFor(200);
  };
  assert.equal(await page.evaluate(() => window.firstSeen), true, 'hidden when the page’s own script first runs');
  await page.clock.runFor(200);
  assert.deepEqual(await buttons(), [true, true, 0]);
  await setEnabled(true);
  assert.deepEqual(await buttons(), [false, false, 1]);
  await setEnabled(false);
  assert.deepEqual((await buttons()).slice(0, 2), [true, true]);
});
