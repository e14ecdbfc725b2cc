'use strict';
// The author's panel of kem-check preview, put into the page by the preview
// only. The author's place is the choices made since the game began, each by
// its label, kept in the browser's storage: at every load of the page (a
// save of a script reloads it) the game is replayed to that place by label,
// so an option inserted before the one taken changes nothing, and one that
// is gone stops the replay at the menu where it stood. Waits the replay
// passes are answered here and never shown; everything else the page does
// as for a reader.
(() => {
  const storeKey = 'kem-preview-place';
  const data = JSON.parse(document.getElementById('kem-preview-data').textContent);
  const original = {...kemPage};

  // {name: the name typed at the opening or null, choices: [{label, nth,
  // number, map, line}]}: nth counts the options of the same label before
  // it (null when not known), number is its place in the menu, map and line
  // those of the menu.
  function readPlace() {
    try {
      const place = JSON.parse(kemStorage.get(storeKey) ?? 'null');
      if (place !== null && Array.isArray(place.choices)) {
        return {name: typeof place.name === 'string' ? place.name : null, choices: place.choices};
      }
    } catch (e) {
      // A place that cannot be read is no place: a fresh start.
    }
    return {name: null, choices: []};
  }

  let place = readPlace();
  let done = 0; // choices of place made in this page, replayed or new
  let replaying = true;
  let menu = {map: '', line: 0}; // the menu on screen
  let labels = []; // its options, as shown
  let typedName = null; // what the replay types at the name prompt
  let stopped = null; // why the replay stopped short, for the panel

  function keepPlace() {
    kemStorage.set(storeKey, JSON.stringify(place));
  }

  // ---- The panel ----

  const panel = document.createElement('aside');
  panel.id = 'kem-preview';
  panel.setAttribute('aria-label', 'Preview');
  panel.innerHTML = `
    <h2>Preview</h2>
    <p id="kem-pv-status" role="status"></p>
    <form id="kem-pv-at" autocomplete="off">
      <label for="kem-pv-line">Play to a line</label>
      <input id="kem-pv-line" type="text" spellcheck="false" placeholder="game/start.kem:12">
      <button type="submit">Go</button>
    </form>
    <button type="button" id="kem-pv-fresh">Fresh start</button>
    <h3>Menu</h3>
    <p id="kem-pv-menu">None yet.</p>
    <h3>Variables</h3>
    <table id="kem-pv-vars"><caption class="unseen">Variables</caption><tbody></tbody></table>
    <h3>Choices</h3>
    <ol id="kem-pv-choices"></ol>
    <h3>Findings</h3>
    <ul id="kem-pv-findings"><li>Lint is running.</li></ul>`;
  document.body.append(panel);
  // Keys typed in the panel are the panel's: the story takes keys from the
  // whole document, and "r" in a file name must not restart the game.
  panel.addEventListener('keydown', (event) => event.stopPropagation());
  document.body.classList.add('kem-previewing');
  const byId = (id) => document.getElementById(id);

  function say(text) {
    byId('kem-pv-status').textContent = text;
  }

  function goTo(url) {
    location.assign(url);
  }

  // Back to the menu where choice index was made: the choices before it
  // are replayed.
  function goBack(index) {
    place.choices = place.choices.slice(0, index);
    keepPlace();
    location.reload();
  }

  function showChoices() {
    const list = byId('kem-pv-choices');
    list.replaceChildren();
    place.choices.forEach((choice, index) => {
      const item = document.createElement('li');
      const back = document.createElement('button');
      back.type = 'button';
      back.textContent = choice.label.trim();
      back.title = `Back to the menu at game/${choice.map}.kem:${choice.line}`;
      back.addEventListener('click', () => goBack(index));
      const where = document.createElement('span');
      where.className = 'where';
      where.textContent = `${choice.map}:${choice.line}`;
      item.append(back, ' ', where);
      if (index >= done) {
        item.className = 'not-replayed';
      }
      list.append(item);
    });
  }

  function showVariables(vars) {
    const body = byId('kem-pv-vars').tBodies[0];
    body.replaceChildren();
    for (const [name, value] of vars) {
      const row = body.insertRow();
      const cell = document.createElement('th');
      cell.scope = 'row';
      cell.textContent = name;
      row.append(cell);
      row.insertCell().textContent = String(value);
    }
    if (vars.length === 0) {
      body.insertRow().insertCell().textContent = 'None set.';
    }
  }

  function showFindings(findings) {
    const list = byId('kem-pv-findings');
    list.replaceChildren();
    for (const f of findings) {
      const item = document.createElement('li');
      item.className = f.severity;
      item.textContent = `${f.file}:${f.line}:${f.col}: ${f.severity}: ${f.message} [${f.check}]`;
      list.append(item);
    }
    if (findings.length === 0) {
      list.append(Object.assign(document.createElement('li'), {textContent: 'No findings.'}));
    }
  }

  byId('kem-pv-fresh').addEventListener('click', () => {
    kemStorage.remove(storeKey);
    goTo('/');
  });
  byId('kem-pv-at').addEventListener('submit', (event) => {
    event.preventDefault();
    const line = byId('kem-pv-line').value.trim();
    if (line !== '') {
      goTo('/?at=' + encodeURIComponent(line));
    }
  });

  // ---- ?at=: the fewest choices to a line, from the explorer ----

  async function seekLine(target) {
    byId('kem-pv-line').value = target;
    say(`Looking for the way to ${target}…`);
    try {
      const answer = await (await fetch('/way?to=' + encodeURIComponent(target))).json();
      if (answer.error !== undefined) {
        say(`${target}: ${answer.error}.`);
      } else if (!answer.reached) {
        say(`No way reaches ${answer.file}:${answer.line}` +
          (answer.complete ? ': every way was tried.' : ' within the explorer\'s limit.'));
      } else {
        place.choices = answer.steps.map((s) => ({
          label: s.label, nth: s.unique_label ? 0 : null, number: s.choice, map: s.map,
          line: s.line}));
        keepPlace();
        say(`Played the fewest choices to ${answer.file}:${answer.line}: ${answer.steps.length}.`);
      }
    } catch (e) {
      say('The preview did not answer: is it still running?');
    }
    history.replaceState(null, '', '/');
  }

  const target = new URLSearchParams(location.search).get('at');
  const ready = target !== null ? seekLine(target) : Promise.resolve();

  // ---- The replay ----

  // Where the replay stopped short is said over the menu too, where the
  // author looks on a narrow screen (the panel is then under the story).
  const notice = document.createElement('p');
  notice.id = 'kem-pv-notice';
  notice.hidden = true;
  document.getElementById('kem-opts').before(notice);

  function finishReplay() {
    if (!replaying) {
      return;
    }
    replaying = false;
    showChoices();
    if (stopped !== null) {
      say(stopped);
      notice.textContent = stopped;
      notice.hidden = false;
    }
  }

  // The option of the menu on screen that the choice names: the one of
  // that label; where several share it, the nth of them (options inserted
  // before move its number, not its place among its namesakes), or for a
  // way from the explorer, which knows only numbers, the one at its number.
  // -1 when none has the label any more.
  function findOption(choice) {
    const want = choice.label.trim();
    const same = [];
    labels.forEach((label, index) => {
      if (label.trim() === want) {
        same.push(index);
      }
    });
    if (same.length <= 1) {
      return same.length === 1 ? same[0] : -1;
    }
    if (Number.isInteger(choice.nth)) {
      return same[choice.nth] ?? -1;
    }
    return same.includes(choice.number - 1) ? choice.number - 1 : -1;
  }

  function replayMenu() {
    if (done >= place.choices.length) {
      finishReplay();
      return null;
    }
    const choice = place.choices[done];
    const index = findOption(choice);
    if (index < 0) {
      stopped = `The replay stopped: choice ${done + 1}, "${choice.label.trim()}", no longer ` +
        `fits the menu of game/${menu.map}.kem at line ${menu.line}.`;
      finishReplay();
      return null;
    }
    done += 1;
    return kemKeys.option + index;
  }

  // The key the replay gives a wait, or null when the reader takes it.
  function replayKey(kind) {
    switch (kind) {
      case 'title':
      case 'continue':
      case 'key':
        return kemKeys.any;
      case 'menu':
        return replayMenu();
      case 'ending':
        if (done < place.choices.length) {
          stopped = `The replay stopped: the story ends before choice ${done + 1}, ` +
            `"${place.choices[done].label.trim()}".`;
        }
        finishReplay();
        return null;
      default:
        finishReplay();
        return null;
    }
  }

  // The page brings the start of the text new since the last wait into
  // view: after a replay, the start of the story. The author wants the
  // place the replay reached.
  function showPlaceReached() {
    const name = document.getElementById('kem-name');
    (name.textContent !== '' ? name : document.getElementById('kem-desc')).scrollIntoView(
      {block: 'start'});
  }

  kemPage.waitKey = (kind) => ready.then(() => {
    const wasReplaying = replaying;
    const key = replaying ? replayKey(kind) : null;
    if (key !== null) {
      return key;
    }
    const waiting = original.waitKey(kind);
    if (wasReplaying && done > 0) {
      showPlaceReached();
    }
    return waiting;
  });

  kemPage.askName = () => ready.then(() => {
    if (replaying && place.name !== null) {
      typedName = place.name;
      return lengthBytesUTF8(typedName);
    }
    return original.askName();
  });

  kemPage.takeName = (buffer, size) => {
    if (typedName !== null) {
      stringToUTF8(typedName, buffer, size);
      typedName = null;
      return;
    }
    original.takeName(buffer, size);
    place.name = UTF8ToString(buffer);
    keepPlace();
  };

  kemPage.clearMenu = () => {
    labels = [];
    original.clearMenu();
  };

  kemPage.addOption = (label) => {
    labels.push(label);
    original.addOption(label);
  };

  kemPage.showMenuPlace = (map, line, vars) => {
    menu = {map, line};
    byId('kem-pv-menu').textContent = `game/${map}.kem, line ${line}`;
    showVariables(JSON.parse(vars));
  };

  // A choice the author makes in the story takes the place of those after
  // it; inGame is false for a menu of the page's own.
  kemPage.takeChosen = (number, inGame, ...rest) => {
    if (!replaying && inGame) {
      const label = labels[number - 1] ?? '';
      const nth = labels.slice(0, number - 1).filter((l) => l.trim() === label.trim()).length;
      place.choices = place.choices.slice(0, done);
      place.choices.push({label, nth, number, map: menu.map, line: menu.line});
      done += 1;
      keepPlace();
      stopped = null;
      say('');
      notice.hidden = true;
      showChoices();
    }
    original.takeChosen(number, inGame, ...rest);
  };

  // what: 'undo' (one choice), 'restart', 'rewind' to before the index-th
  // choice of the game, or 'nothing' when there was no choice to take back.
  kemPage.takeBack = (what, index, ...rest) => {
    if (what === 'restart' || what === 'undo' || what === 'rewind') {
      done = what === 'restart' ? 0 :
        what === 'rewind' ? Math.min(done, index) : Math.max(0, done - 1);
      place.choices = place.choices.slice(0, done);
      keepPlace();
      notice.hidden = true;
      showChoices();
    }
    original.takeBack(what, index, ...rest);
  };

  // The reader's save belongs to the reader's page: the preview keeps its
  // place by label instead, and never offers to continue a save.
  kemPage.fetchSave = () => false;
  kemPage.keepSave = () => {};
  kemPage.setSaveAside = () => true;

  // ---- Saves of the scripts ----

  const events = new EventSource('/events');
  events.addEventListener('version', (event) => {
    if (event.data !== data.version) {
      location.reload();
    }
  });
  events.addEventListener('findings', (event) => {
    const answer = JSON.parse(event.data);
    if (answer.version === data.version) {
      showFindings(answer.findings);
    }
  });
  showChoices();
})();
