// The page: asks the worker (the engine, see worker.js) and shows what it
// answers, in its own words. Divisions: the worker; words; the table, its
// filter and its order; the preview and the controls of the selected
// entry; editing, undo and redo; opening and saving.
'use strict';

// The worker, made from the engine's text in this very file: a page
// opened from the disk can load nothing else.
var worker = new Worker(URL.createObjectURL(new Blob(
  [document.getElementById('engine').textContent], { type: 'text/javascript' })));
var waiting = new Map();
var nextId = 1;
var ready = new Promise(function (resolve) {
  worker.onmessage = function (e) {
    if (e.data.ready) { resolve(); return; }
    var done = waiting.get(e.data.id);
    waiting.delete(e.data.id);
    if (done) done(e.data);
  };
});
function ask(question) {
  return ready.then(function () {
    return new Promise(function (resolve) {
      question.id = nextId++;
      waiting.set(question.id, resolve);
      worker.postMessage(question);
    });
  });
}

// at: the step of the archive shown (0 as opened, then one an edit);
// steps: how many there are; savedAt: the step last saved (-1: none of
// those there now). handle: the opened file where the browser lets the
// page write it (File System Access), and file: the snapshot of it last
// read or written, to tell a change made by another program.
var state = {
  name: null, table: null, selected: null, view: [], sort: { key: 'number', down: false },
  pattern: '', matched: null, at: 0, steps: 1, savedAt: 0, labels: [], handle: null, file: null,
};
var byId = function (id) { return document.getElementById(id); };
var narrow = window.matchMedia('(max-width: 40rem)');

function element(tag, attributes, text) {
  var e = document.createElement(tag);
  Object.keys(attributes || {}).forEach(function (k) { e.setAttribute(k, attributes[k]); });
  if (text !== undefined) e.textContent = text;
  return e;
}

function escaped(text) {
  return String(text).replace(/[&<>"]/g, function (c) {
    return { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }[c];
  });
}

// Counts as every message of the page says them: "2,313,440 bytes",
// "1 byte".
function count(n) {
  return Number(n).toLocaleString('en-US');
}
function counted(n, one, many) {
  return count(n) + ' ' + (Number(n) === 1 ? one : many);
}

function download(blob, name) {
  var a = element('a', { href: URL.createObjectURL(blob), download: name });
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(function () { URL.revokeObjectURL(a.href); }, 60000);
}

function bump(key) {
  document.body.dataset[key] = String(Number(document.body.dataset[key] || 0) + 1);
}

// The lines under the tools: what the last action did, or why it did not.
function say(lines, problem) {
  var said = byId('said');
  said.textContent = '';
  lines.forEach(function (line) {
    said.appendChild(element('p', { class: problem ? 'said problems' : 'said' }, line));
  });
}

// What the engine could not answer (it ran out of memory, or the browser
// could not read a file): the page left as it was.
function failed(error, doing) {
  say([doing + ': the browser said "' + error + '". The archive is as it was.'], true);
}

// The table: built as one text, for an archive of many thousand records;
// scrolled as far as the table it replaces was.
function showTable(t) {
  var scrolled = byId('scroller') ? byId('scroller').scrollTop : 0;
  state.table = t;
  var summary = byId('summary');
  summary.textContent = '';
  summary.appendChild(element('h2', {}, state.name));
  var records = t.records || [];
  var written = records.filter(function (r) { return r.written; }).length;
  if (t.open_failed !== undefined) {
    summary.appendChild(element('ul', { class: 'problems', id: 'problems', 'aria-label': 'Problems' }));
    byId('problems').appendChild(element('li', {}, openFailure(t)));
  } else {
    summary.appendChild(element('p', { id: 'entry-count' },
      counted(t.entry_count, 'entry', 'entries') + ' in the directory; brindlow writes ' +
      counted(written, 'file', 'files') + '.'));
  }
  if (t.problems.length) {
    var list = element('ul', { class: 'problems', id: 'problems', 'aria-label': 'Problems' });
    t.problems.forEach(function (p) { list.appendChild(element('li', {}, p)); });
    summary.appendChild(list);
  }
  (t.summary || []).forEach(function (line) {
    summary.appendChild(element('p', { class: t.status === 0 ? 'test' : 'test problems' }, line));
  });
  var heads = [['number', 'Number', ' class="number"'], ['name', 'Name', ''],
               ['offset', 'Offset', ' class="number"'], ['size', 'Size', ' class="number"'],
               ['note', 'Notes', '']];
  var table = '<div id="scroller" tabindex="0" aria-label="Records, scrolled with the arrow keys">' +
    '<table id="records"><caption>Records of ' + escaped(state.name) + '</caption>' +
    '<thead><tr role="row" aria-rowindex="1">' +
    heads.map(function (h) {
      return '<th scope="col" role="columnheader"' + h[2] + ' data-key="' + h[0] + '">' +
        '<button type="button" class="sort" data-sort="' + h[0] + '">' + h[1] +
        '<span class="arrow" aria-hidden="true"></span></button></th>';
    }).join('') + '<th scope="col" role="columnheader">Actions</th></tr></thead><tbody></tbody></table></div>';
  byId('entries').innerHTML = table;
  byId('scroller').addEventListener('scroll', function () {
    if (!state.drawing) {
      state.drawing = true;
      requestAnimationFrame(function () { state.drawing = false; drawRows(); });
    }
  });
  state.rowHeight = 0;
  byId('add').disabled = false;
  byId('save-archive').disabled = false;
  byId('filter').disabled = false;
  byId('preview').textContent = '';
  state.selected = null;
  state.matched = null;
  return refreshView().then(function () {
    byId('scroller').scrollTop = scrolled;
    drawRows();
  });
}

function openFailure(t) {
  if (t.open_failed === 'nul') return 'The page cannot open a file whose name holds a NUL byte.';
  if (t.open_failed === 'damaged') {
    return state.name + ' is no GRP archive: it holds ' + counted(t.header_bytes, 'byte', 'bytes') +
      ', and the header alone takes ' + count(t.header_needed) + '.';
  }
  return 'The page could not read ' + state.name + '. Open it again.';
}

// The rows shown: those whose names the filter's pattern matches (as grp
// list and grp cat match them: '*' any run of bytes, '?' one byte, case
// aside), in the order chosen.
function refreshView() {
  var pattern = state.pattern;
  var matching = pattern === '' ? Promise.resolve(null)
    : ask({ op: 'match', pattern: pattern }).then(function (a) { return a.matched; });
  return matching.then(function (matched) {
    if (pattern !== state.pattern) return;  // a later pattern is on its way
    state.matched = matched;
    var records = state.table.records || [];
    var view = [];
    for (var k = 0; k < records.length; ++k) {
      if (matched === null || matched[k] === '1') view.push(k);
    }
    var key = state.sort.key, sign = state.sort.down ? -1 : 1;
    var folded = function (n) { return n.replace(/[A-Z]/g, function (c) { return c.toLowerCase(); }); };
    var value = function (r) { return key === 'name' ? folded(r.name) : r[key]; };
    view.sort(function (a, b) {
      var x = value(records[a]), y = value(records[b]);
      var c = x < y ? -1 : x > y ? 1 : 0;
      return sign * (c !== 0 ? c : records[a].number - records[b].number);
    });
    state.view = view;
    document.querySelectorAll('#records thead th[data-key]').forEach(function (th) {
      if (th.dataset.key === key) th.setAttribute('aria-sort', state.sort.down ? 'descending' : 'ascending');
      else th.removeAttribute('aria-sort');
    });
    byId('records').setAttribute('aria-rowcount', String(view.length + 1));
    byId('filter-count').textContent = pattern === '' ? '' :
      counted(view.length, 'record matches', 'records match') + ' ' + pattern;
    byId('scroller').scrollTop = 0;  // the first of the rows now shown
    drawRows();
    bump('views');
  });
}

// Each row's controls: on an entry brindlow writes, Save and Replace (grp
// update --as, of the last record of its name: this one); on every
// record, Remove (grp rm -i N) and Rename (grp mv -i N) of that record
// alone, whatever its name holds: a '*', a newline, a refused name.
function rowHtml(r, k, at) {
  var cls = r.written ? '' : ' class="unwritten"';
  var name = escaped(r.name);
  // Each control says its verb, and its name for a screen reader the entry's too.
  var named = function (verb) { return ' aria-label="' + verb + ' ' + name + '"'; };
  var actions = r.written
    ? '<button type="button" data-save="' + k + '"' + named('Save') + '>Save</button>' +
      '<label class="button"><span aria-hidden="true">Replace</span>' +
      '<input type="file" class="hidden-input" data-replace="' + k +
      '"' + named('Replace') + '></label>'
    : '';
  actions += '<button type="button" data-remove="' + k + '"' + named('Remove') + '>Remove</button>' +
    '<button type="button" data-rename="' + k + '"' + named('Rename') + '>Rename</button>';
  return '<tr role="row"' + cls + ' data-row="' + k + '" aria-rowindex="' + (at + 2) + '">' +
    '<td role="cell" class="number">' + r.number + '</td>' +
    '<td role="cell" class="name"><button type="button" class="name" data-select="' + k + '">' + name +
    '</button></td><td role="cell" class="number" data-label="Offset">' + count(r.offset) +
    '</td><td role="cell" class="number" data-label="Size">' + count(r.size) + '</td>' +
    '<td role="cell" class="note">' + escaped(r.note) + '</td>' +
    '<td role="cell" class="actions"><div>' + actions + '</div></td></tr>';
}

// A long table shows the rows in view, and spacers of the height of the
// rest: twenty thousand rows of controls would take the page seconds.
var ALL_ROWS = 400;
function drawRows() {
  var records = state.table.records || [];
  var view = state.view;
  var body = document.querySelector('#records tbody');
  var scroller = byId('scroller');
  var first = 0, last = view.length;
  if (view.length > ALL_ROWS) {
    if (!state.rowHeight) {
      body.innerHTML = rowHtml(records[view[0]], view[0], 0);
      state.rowHeight = body.rows[0].getBoundingClientRect().height || 28;
    }
    var shown = Math.ceil(scroller.clientHeight / state.rowHeight) + 40;
    first = Math.max(0, Math.floor(scroller.scrollTop / state.rowHeight) - 20);
    last = Math.min(view.length, first + shown);
  }
  var html = [];
  if (first > 0) {
    html.push('<tr class="spacer" aria-hidden="true"><td colspan="6" style="height:' +
      first * state.rowHeight + 'px"></td></tr>');
  }
  for (var at = first; at < last; ++at) html.push(rowHtml(records[view[at]], view[at], at));
  if (last < view.length) {
    html.push('<tr class="spacer" aria-hidden="true"><td colspan="6" style="height:' +
      (view.length - last) * state.rowHeight + 'px"></td></tr>');
  }
  if (view.length === 0 && records.length > 0) {
    html.push('<tr class="none"><td colspan="6">No name matches ' + escaped(state.pattern) + '.</td></tr>');
  }
  body.innerHTML = html.join('');
  if (state.selected !== null) {
    var row = body.querySelector('tr[data-row="' + state.selected + '"]');
    if (row) row.classList.add('selected');
  }
}

byId('entries').addEventListener('click', function (e) {
  var target = e.target.closest('button');
  if (!target) return;
  var d = target.dataset;
  var records = state.table.records;
  if (d.sort !== undefined) {
    state.sort = { key: d.sort, down: state.sort.key === d.sort && !state.sort.down };
    refreshView();
  } else if (d.save !== undefined) {
    var r = records[Number(d.save)];
    ask({ op: 'entry', record: r }).then(function (a) {
      if (a.error) failed(a.error, 'The page could not read ' + r.name);
      else download(a.blob, r.name);
    });
  } else if (d.select !== undefined) {
    select(Number(d.select));
  } else if (d.remove !== undefined) {
    var gone = records[Number(d.remove)];
    edit({ verb: 'rm', record: gone.number }, { name: gone.name, size: gone.size });
  } else if (d.rename !== undefined) {
    renameForm(records[Number(d.rename)]);
  }
});
byId('entries').addEventListener('change', function (e) {
  var input = e.target;
  if (input.dataset.replace === undefined || !input.files.length) return;
  var r = state.table.records[Number(input.dataset.replace)];
  edit({ verb: 'update', as: r.name, files: [input.files[0]] }, { name: r.name, size: r.size });
});
byId('filter').addEventListener('input', function (e) {
  state.pattern = e.target.value;
  if (state.table) refreshView();
});

// The preview of the selected entry, and what may be done to it. The
// bytes in hex, 16 a line, 8 where the page is narrow.
function hex(bytes) {
  var width = narrow.matches ? 8 : 16;
  var lines = [];
  for (var at = 0; at < bytes.length; at += width) {
    var row = bytes.subarray(at, at + width);
    var h = Array.from(row, function (b) { return b.toString(16).padStart(2, '0'); }).join(' ');
    var text = Array.from(row, function (b) { return b >= 32 && b < 127 ? String.fromCharCode(b) : '.'; }).join('');
    lines.push(at.toString(16).padStart(4, '0') + '  ' + h.padEnd(3 * width - 1) + '  ' + text);
  }
  return lines.join('\n');
}
narrow.addEventListener('change', function () {
  var pre = byId('preview-hex');
  if (pre) pre.textContent = hex(state.previewBytes);
  state.rowHeight = 0;
  if (state.table) drawRows();
});

function select(k) {
  var r = state.table.records[k];
  var old = document.querySelector('tr.selected');
  if (old) old.classList.remove('selected');
  var row = document.querySelector('tr[data-row="' + k + '"]');
  if (row) row.classList.add('selected');
  state.selected = k;
  ask({ op: 'info', record: r }).then(function (a) {
    if (state.selected !== k) return;
    if (a.error) return failed(a.error, 'The page could not read ' + r.name);
    var pane = byId('preview');
    pane.textContent = '';
    pane.appendChild(element('h2', { id: 'preview-name' }, r.name));
    pane.appendChild(element('p', { id: 'preview-kind' }, a.info.described + ', ' + counted(r.size, 'byte', 'bytes')));
    if (a.info.cut_short) {
      pane.appendChild(element('p', { class: 'warning', id: 'preview-warning' },
        'Its header claims more data than the entry holds.'));
    }
    if (a.info.type === 'wave') {
      var audio = element('audio', { controls: '', src: URL.createObjectURL(a.blob), 'aria-label': 'Play ' + r.name });
      pane.appendChild(audio);
    } else if (a.info.type === 'text') {
      pane.appendChild(element('pre', { id: 'preview-text', tabindex: '0' }, new TextDecoder('windows-1252').decode(a.head)));
    } else if (a.info.type !== 'empty') {
      state.previewBytes = a.head.subarray(0, 4096);
      pane.appendChild(element('pre', { id: 'preview-hex', tabindex: '0', 'aria-label': 'Bytes of ' + r.name },
        hex(state.previewBytes)));
    }
  });
}

// The new name, asked above the table.
function renameForm(r) {
  var place = byId('rename');
  place.textContent = '';
  var form = element('form', { class: 'edit' });
  var input = element('input', { type: 'text', 'aria-label': 'New name for ' + r.name, value: r.name,
                                 maxlength: '12' });
  var go = element('button', { type: 'submit' }, 'Rename');
  var cancel = element('button', { type: 'button' }, 'Cancel');
  form.append(element('span', {}, 'New name for ' + r.name + ': '), input, go, cancel);
  form.addEventListener('submit', function (e) {
    e.preventDefault();
    place.textContent = '';
    edit({ verb: 'mv', record: r.number, operands: [input.value] }, { name: r.name, to: input.value });
  });
  cancel.addEventListener('click', function () { place.textContent = ''; });
  place.appendChild(form);
  input.focus();
  input.select();
}

// Editing. An edit is { verb, as (--as NAME), record (-i N), operands,
// files }, each name a value of its own to the end; about says what it
// is done to, for the words.

// Why a name or a file was refused (a reason of page_engine.cpp's, or the
// worker's), and what to do about it in the page.
var REASONS = {
  nul: ['a name cannot hold a NUL byte', 'name'],
  cannot_be_a_file: ['no file can have that name', 'name'],
  too_long: ['a name of more than 12 bytes does not fit in a record', 'name'],
  not_everywhere: ['brindlow would not unpack that name on every system (a / or \\, a : or a device name such as CON)', 'name'],
  windows_character: ['Windows cannot make a file of that name (one of < > " | ? * or a control character)', 'name'],
  trailing_dot_or_blank: ['Windows drops a dot or blank at the end of a name, and would unpack it under another', 'name'],
  other: ['the archive cannot take that name', 'name'],
  too_large: ['it is larger than 4 GiB - 1 bytes, the most an entry can hold', 'none'],
};
var NEXT = {
  add: { name: 'Rename the file and add it again.', taken: 'Replace on that row changes its bytes.',
         twice: 'Add one of them.', none: '' },
  mv: { name: 'Rename it again with another name.', taken: 'Choose another name, or remove that entry first.', none: '' },
  update: { none: '' },
};

function refusalLine(request, about, r) {
  var verb = request.verb;
  var name = verb === 'mv' ? request.operands[0] : request.files[r.index].name;
  var head = verb === 'add' ? name + ' was not added: '
    : verb === 'mv' ? about.name + ' was not renamed to ' + name + ': '
    : about.name + ' was not replaced by ' + name + ': ';
  var why, next;
  if (r.why === 'taken') {
    why = 'entry ' + r.record + (r.record_name === name ? ' has that name already'
      : ', ' + r.record_name + ', has that name already (the case of letters aside)');
    next = NEXT[verb].taken;
  } else if (r.why === 'twice') {
    why = request.files[r.with].name + ' is added with it, and the archive cannot hold two entries of one name' +
      ' (the case of letters aside)';
    next = NEXT[verb].twice;
  } else {
    var reason = REASONS[r.why] || REASONS.other;
    why = reason[0];
    next = NEXT[verb][reason[1]];
  }
  return head + why + '.' + (next ? ' ' + next : '');
}

// The kinds of problem the engine met in an edit it ran (engine/sink.h),
// said of the edit.
var KINDS = {
  no_such_file: 'the page could not find a file the edit reads. Choose the files again.',
  access: 'the browser did not let the page read a file the edit needs. Choose the files again.',
  io: 'the page could not read a file the edit needs. Choose the files again.',
  no_room: 'the browser has no room left for the new archive.',
  memory: 'the page ran out of memory.',
  damaged: 'the archive does not hold what its directory says, where the edit reads it.',
  changed: 'a file changed while the page read it. Choose it again.',
  refused: 'the archive is laid out so that this edit cannot be made (it would pass 4 GiB, or an entry\'s data lies in the directory the edit rewrites).',
};

function doneLine(request, about) {
  if (request.verb === 'update') {
    return 'Replaced ' + about.name + ': ' + counted(about.size, 'byte', 'bytes') + ', now ' +
      count(request.files[0].size);
  }
  if (request.verb === 'add') {
    var bytes = request.files.reduce(function (n, f) { return n + f.size; }, 0);
    var names = request.files.map(function (f) { return f.name; });
    return names.length === 1 ? 'Added ' + names[0] + ': ' + counted(bytes, 'byte', 'bytes')
      : 'Added ' + counted(names.length, 'entry', 'entries') + ', ' + counted(bytes, 'byte', 'bytes') +
        ': ' + names.join(', ');
  }
  if (request.verb === 'rm') return 'Removed ' + about.name + ': ' + counted(about.size, 'byte', 'bytes');
  return 'Renamed ' + about.name + ' to ' + about.to;
}

function whatNot(request, about) {
  if (request.verb === 'add') {
    return request.files.length === 1 ? request.files[0].name + ' was not added: '
      : 'None of the ' + count(request.files.length) + ' files was added: ';
  }
  if (request.verb === 'update') return about.name + ' was not replaced: ';
  if (request.verb === 'rm') return about.name + ' was not removed: ';
  return about.name + ' was not renamed: ';
}

// The table, the buttons and the marks the tests wait on, after the
// archive's step changed (or an edit was refused: then the same step).
function stepped(a) {
  state.at = a.at;
  state.steps = a.steps;
  if (state.savedAt >= state.steps) state.savedAt = -1;
  byId('undo').disabled = state.at === 0;
  byId('redo').disabled = state.at >= state.steps - 1;
  var before = state.selected !== null ? state.table.records[state.selected].name : null;
  return showTable(a.table).then(function () {
    var again = state.table.records.findIndex(function (r) { return r.written && r.name === before; });
    if (again >= 0) select(again);
  });
}

function edit(request, about) {
  request.op = 'edit';
  return ask(request).then(function (a) {
    if (a.error) {
      failed(a.error, 'The edit could not be made');
      bump('edits');
      return;
    }
    if (a.changed) {
      state.labels.splice(a.at - 1, Infinity, doneLine(request, about));
      if (state.savedAt >= a.at) state.savedAt = -1;
    }
    return stepped(a).then(function () {
      if (a.refusals.length) {
        var lines = a.refusals.map(function (r) { return refusalLine(request, about, r); });
        if (request.verb === 'add' && request.files.length > 1) {
          lines.push('None of the ' + count(request.files.length) + ' files was added: the archive is as it was.');
        } else {
          lines.push('The archive is as it was.');
        }
        say(lines, true);
      } else if (a.status === 2) {
        var kind = a.kinds.find(function (k) { return KINDS[k]; });
        say([whatNot(request, about) + (kind ? KINDS[kind] : 'the edit could not be made.'),
             'The archive is as it was.'], true);
      } else {
        say([doneLine(request, about)], a.status !== 0);
      }
      bump('edits');
    });
  });
}

function step(op) {
  if (!state.table || (op === 'undo' ? state.at === 0 : state.at >= state.steps - 1)) return Promise.resolve();
  var label = state.labels[op === 'undo' ? state.at - 1 : state.at];
  return ask({ op: op }).then(function (a) {
    if (a.error) return failed(a.error, 'The page could not ' + op);
    return stepped(a).then(function () {
      say([(op === 'undo' ? 'Undid "' : 'Redid "') + label + '"']);
      bump('edits');
    });
  });
}
byId('undo').addEventListener('click', function () { step('undo'); });
byId('redo').addEventListener('click', function () { step('redo'); });
// Ctrl+Z and Ctrl+Shift+Z (Cmd on a Mac), but not in a text field, where
// they undo the typing.
document.addEventListener('keydown', function (e) {
  if (!(e.ctrlKey || e.metaKey) || e.altKey || e.key.toLowerCase() !== 'z') return;
  var t = e.target;
  if (t.isContentEditable || t.tagName === 'TEXTAREA' ||
      (t.tagName === 'INPUT' && /^(text|search)$/.test(t.type))) return;
  if (document.querySelector('dialog[open]')) return;
  e.preventDefault();
  step(e.shiftKey ? 'redo' : 'undo');
});

function unsaved() {
  return state.table !== null && state.at !== state.savedAt;
}
window.addEventListener('beforeunload', function (e) {
  if (!unsaved()) return;
  e.preventDefault();
  e.returnValue = '';
});

// A question asked in the page, answered by one of its buttons: the value
// of the button pressed, or null when it was closed otherwise.
function choose(text, buttons) {
  var dialog = byId('choice');
  dialog.textContent = '';
  dialog.appendChild(element('p', { id: 'choice-text' }, text));
  var row = element('div', { class: 'tools' });
  buttons.forEach(function (b) {
    var button = element('button', { type: 'button', value: b[0] }, b[1]);
    button.addEventListener('click', function () { dialog.close(b[0]); });
    row.appendChild(button);
  });
  dialog.appendChild(row);
  dialog.returnValue = '';
  return new Promise(function (resolve) {
    dialog.addEventListener('close', function () { resolve(dialog.returnValue || null); }, { once: true });
    dialog.showModal();
  });
}

// Opening: from the button, a drop, or the browser's own picker; the
// handle, where there is one, to save over the file later.
function open(file, handle) {
  var asked = unsaved()
    ? choose('The edits to ' + state.name + ' are not saved. Open ' + file.name + ' and leave them?',
             [['open', 'Open ' + file.name], ['keep', 'Keep editing ' + state.name]])
    : Promise.resolve('open');
  return asked.then(function (answer) {
    if (answer !== 'open') return;
    state.name = file.name;
    state.handle = handle || null;
    state.file = file;
    state.labels = [];
    state.savedAt = 0;
    state.selected = null;
    // Another archive is shown whole, in directory order.
    state.sort = { key: 'number', down: false };
    state.pattern = '';
    byId('filter').value = '';
    byId('summary').textContent = 'Opening ' + file.name + '...';
    byId('entries').textContent = '';
    byId('said').textContent = '';
    var started = performance.now();
    return ask({ op: 'open', file: file }).then(function (a) {
      if (a.error) return failed(a.error, 'The page could not open ' + file.name);
      return stepped(a).then(function () {
        document.body.dataset.listedMs = String(Math.round(performance.now() - started));
        bump('opened');
      });
    });
  });
}

function pick() {
  window.showOpenFilePicker({
    types: [{ description: 'GRP archives', accept: { 'application/octet-stream': ['.grp', '.GRP'] } }],
  }).then(function (handles) {
    var handle = handles[0];
    return handle.getFile().then(function (file) { return open(file, handle); });
  }, function () {});  // closed without a choice
}

var opener = byId('open');
// Where the browser has its own picker, it gives the file and the right
// to write it back; elsewhere the file input does.
opener.addEventListener('click', function (e) {
  if (typeof window.showOpenFilePicker !== 'function') return;
  e.preventDefault();
  pick();
});
opener.addEventListener('change', function (e) {
  if (e.target.files.length) open(e.target.files[0], null);
  e.target.value = '';  // the same file chosen again opens again
});
byId('add').addEventListener('change', function (e) {
  if (e.target.files.length) edit({ verb: 'add', files: Array.from(e.target.files) }, {}).then(function () { e.target.value = ''; });
});

// Saving: over the opened file where the browser lets the page write it,
// or as a download.
function archiveBlob() {
  return ask({ op: 'archive' }).then(function (a) { return a.blob; });
}
function downloadArchive() {
  return archiveBlob().then(function (blob) {
    download(blob, state.name);
    state.savedAt = state.at;
    say(['Saved ' + state.name + ' as a download: ' + counted(blob.size, 'byte', 'bytes')]);
  });
}

// Over the file, never over another program's change to it, and whole or
// not at all: the browser writes beside the file and puts the new one in
// its place when it is closed.
function saveOver() {
  var handle = state.handle, name = state.name;
  var refused = function (why) { say([name + ' was not saved over: ' + why], true); };
  return handle.requestPermission({ mode: 'readwrite' }).then(function (permission) {
    if (permission !== 'granted') return refused('the browser did not let the page write it. Download a copy instead.');
    return handle.getFile().then(function (now) {
      if (now.lastModified !== state.file.lastModified || now.size !== state.file.size) {
        return refused('it changed on the disk since the page read it, and saving over it would lose that change. ' +
                       'Download a copy instead, or open it again.');
      }
      return ask({ op: 'detach' }).then(archiveBlob).then(function (blob) {
        return handle.createWritable().then(function (out) {
          return out.write(blob).then(function () { return out.close(); }, function (error) {
            return out.abort().then(function () { throw error; });
          });
        }).then(function () {
          return handle.getFile();
        }).then(function (file) {
          state.file = file;
          state.savedAt = state.at;
          return ask({ op: 'rebase', file: file }).then(function () {
            say(['Saved over ' + name + ': ' + counted(blob.size, 'byte', 'bytes')]);
          });
        }, function (error) {
          refused('the browser said "' + error.message + '". It is as it was.');
        });
      });
    });
  }).then(function () { bump('saves'); });
}

byId('save-archive').addEventListener('click', function () {
  if (!state.handle) { downloadArchive().then(function () { bump('saves'); }); return; }
  choose('Save ' + state.name + ':', [['over', 'Save over ' + state.name], ['download', 'Download a copy'],
                                      ['cancel', 'Cancel']])
    .then(function (answer) {
      if (answer === 'over') return saveOver();
      if (answer === 'download') return downloadArchive().then(function () { bump('saves'); });
    });
});

document.addEventListener('dragover', function (e) {
  e.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', function () { document.body.classList.remove('dragging'); });
// A dropped file comes with a handle where the browser gives one: asked
// for at once, while the drop's data can be read.
document.addEventListener('drop', function (e) {
  e.preventDefault();
  document.body.classList.remove('dragging');
  var file = e.dataTransfer.files[0];
  if (!file) return;
  var item = e.dataTransfer.items[0];
  var handle = item && typeof item.getAsFileSystemHandle === 'function'
    ? item.getAsFileSystemHandle().catch(function () { return null; }) : Promise.resolve(null);
  handle.then(function (h) { open(file, h && h.kind === 'file' ? h : null); });
});
window.addEventListener('error', function (e) { document.body.dataset.scriptError = String(e.message); });
