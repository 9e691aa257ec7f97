'use strict';
// The signed-in demo user's conversations. Conversation 1 has text, file and voice messages but no MP3;
// conversation 2 is long enough for two history pages of 200, and its only MP3 track sits on the second.

const PAGE_LIMIT = 200;
const START = Date.parse('2026-03-02T09:00:00Z');

function message(id, conversationId, fields) {
  return {
    id,
    conversationId,
    senderId: id % 3 === 0 ? 1 : 2,
    kind: 'text',
    text: '',
    createdAt: new Date(START + id * 60_000).toISOString(),
    ...fields,
  };
}

function createConversations() {
  const general = [
    message(1, 1, { text: 'Welcome to Quorvale!' }),
    message(2, 1, { text: 'Hallo zusammen, wie geht’s?' }),
    message(3, 1, {
      kind: 'file', text: 'report.pdf', mediaUrl: '/download/report.pdf', mediaName: 'report.pdf', mediaMime: 'application/pdf',
    }),
    message(4, 1, {
      kind: 'file', text: 'Numbers for March', mediaUrl: '/download/report.pdf', mediaName: 'report.pdf', mediaMime: 'application/pdf',
    }),
    message(5, 1, {
      kind: 'audio', text: '', mediaUrl: '/media/voice.ogg', mediaName: 'voice.ogg', mediaMime: 'audio/ogg',
    }),
    message(6, 1, { text: 'Привет! Увидимся вечером.' }),
  ];
  const music = [];
  for (let id = 1001; id <= 1250; id += 1) {
    music.push(id === 1007
      ? message(id, 2, {
        kind: 'audio', text: '', mediaUrl: '/media/song.mp3', mediaName: 'song.mp3', mediaMime: 'audio/mpeg',
      })
      : message(id, 2, { text: `Message ${id - 1000} in the music room` }));
  }
  return new Map([
    [1, { id: 1, title: 'General', messages: general }],
    [2, { id: 2, title: 'Music', messages: music }],
  ]);
}

function summary(conversation) {
  const { messages } = conversation;
  return { id: conversation.id, title: conversation.title, lastMessage: messages[messages.length - 1] || null };
}

// One page of history, newest messages first chosen, returned oldest first; `before` is an exclusive
// message id cursor. `nextBefore` is the cursor of the next (older) page.
function historyPage(conversation, limit, before) {
  const older = before === undefined ? conversation.messages : conversation.messages.filter((m) => m.id < before);
  const page = older.slice(Math.max(0, older.length - limit));
  const hasMore = older.length > page.length;
  return { messages: page, hasMore, nextBefore: hasMore ? page[0].id : null };
}

function nextMessageId(conversations) {
  let max = 0;
  for (const conversation of conversations.values()) {
    for (const m of conversation.messages) max = Math.max(max, m.id);
  }
  return max + 1;
}

module.exports = { PAGE_LIMIT, createConversations, summary, historyPage, nextMessageId, message };
