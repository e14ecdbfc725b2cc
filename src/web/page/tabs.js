// One save a page, and one tab that writes it: the first tab open on the
// page keeps the page's save; a tab that learns of another, by the
// tabs' channel or by its save written from elsewhere, moves to a saved
// game of its own.

// Another tab of the same page: the first keeps the page's save, this one
// keeps its game as a saved game of its own from then on, and says so.
function takeOwnSlot() {
  if (state.ownSlot !== null) {
    return;
  }
  state.ownSlot = 'Tab ' + new Date().toLocaleString();
  const text = currentSave();
  if (text !== null) {
    storeSlot(state.ownSlot, text);
  }
  tell('This game is open in another tab: this tab keeps its game as the saved game "' +
    state.ownSlot + '" (Load lists it).');
}
if (typeof BroadcastChannel === 'function') {
  const tabs = new BroadcastChannel('kem-page-' + pageKey);
  tabs.addEventListener('message', (event) => {
    if (event.data === 'hello') {
      tabs.postMessage('here');
    } else if (event.data === 'here') {
      takeOwnSlot();
    }
  });
  tabs.postMessage('hello');
}
// A tab that opened before the channel could tell: its save written by
// another is no longer this tab's to write over.
addEventListener('storage', (event) => {
  if (state.saveKey !== null && event.key === state.saveKey && state.ownSlot === null) {
    takeOwnSlot();
  }
});
