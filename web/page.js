// The page: asks the worker (the engine, see worker.js) and shows what it
// answers. Divisions: the worker; the table; the preview and the controls
// of the selected entry; opening, saving and editing.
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

var state = { name: null, table: null, selected: null };
var byId = function (id) { return document.getElementById(id); };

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

function count(n) {
  return Number(n).toLocaleString('en-US');
}

function download(blob, name) {
  var a = element('a', { href: URL.createObjectURL(blob), download: name });
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(function () { URL.revokeObjectURL(a.href); }, 60000);
}

// The table: built as one text, for an archive of many thousand records.
function showTable(t) {
  state.table = t;
  var summary = byId('summary');
  summary.textContent = '';
  summary.appendChild(element('h2', {}, state.name));
  var records = t.records || [];
  var written = records.filter(function (r) { return r.written; }).length;
  if (t.entry_count !== undefined) {
    summary.appendChild(element('p', { id: 'entry-count' },
      count(t.entry_count) + (t.entry_count === 1 ? ' entry' : ' entries') +
      ' in the directory; brindlow writes ' + count(written) + (written === 1 ? ' file' : ' files') + '.'));
  }
  if (t.problems.length) {
    var list = element('ul', { class: 'problems', id: 'problems', 'aria-label': 'Problems' });
    t.problems.forEach(function (p) { list.appendChild(element('li', {}, p)); });
    summary.appendChild(list);
  }
  (t.summary || []).forEach(function (line) {
    summary.appendChild(element('p', { class: t.status === 0 ? 'test' : 'test problems' }, line));
  });
  var table = '<div id="scroller" tabindex="0" aria-label="Records, scrolled with the arrow keys">' +
    '<table id="records" aria-rowcount="' + (records.length + 1) + '"><caption>Records of ' +
    escaped(state.name) + '</caption><thead><tr aria-rowindex="1">' +
    '<th scope="col" class="number">Number</th><th scope="col">Name</th>' +
    '<th scope="col" class="number">Offset</th><th scope="col" class="number">Size</th>' +
    '<th scope="col">Notes</th><th scope="col">Actions</th></tr></thead><tbody></tbody></table></div>';
  byId('entries').innerHTML = table;
  byId('scroller').addEventListener('scroll', function () {
    if (!state.drawing) {
      state.drawing = true;
      requestAnimationFrame(function () { state.drawing = false; drawRows(); });
    }
  });
  state.rowHeight = 0;
  drawRows();
  byId('add').disabled = false;
  byId('save-archive').disabled = false;
  byId('preview').textContent = '';
  state.selected = null;
}

// Each row's controls: on an entry brindlow writes, Save and Replace (grp
// update --as, of the last record of its name: this one); on every
// record, Remove (grp rm -i N) and Rename (grp mv -i N) of that record
// alone, whatever its name holds: a '*', a newline, a refused name.
function rowHtml(r, k) {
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
  return '<tr' + cls + ' data-row="' + k + '" aria-rowindex="' + (k + 2) + '"><td class="number">' +
    r.number + '</td><td><button type="button" class="name" data-select="' + k + '">' + name +
    '</button></td><td class="number">' + count(r.offset) + '</td><td class="number">' +
    count(r.size) + '</td><td>' + escaped(r.note) + '</td><td class="actions">' + actions +
    '</td></tr>';
}

// A long table shows the rows in view, and spacers of the height of the
// rest: twenty thousand rows of controls would take the page seconds.
var ALL_ROWS = 400;
function drawRows() {
  var records = state.table.records || [];
  var body = document.querySelector('#records tbody');
  var scroller = byId('scroller');
  var first = 0, last = records.length;
  if (records.length > ALL_ROWS) {
    if (!state.rowHeight) {
      body.innerHTML = rowHtml(records[0], 0);
      state.rowHeight = body.rows[0].getBoundingClientRect().height || 28;
    }
    var shown = Math.ceil(scroller.clientHeight / state.rowHeight) + 40;
    first = Math.max(0, Math.floor(scroller.scrollTop / state.rowHeight) - 20);
    last = Math.min(records.length, first + shown);
  }
  var html = [];
  if (first > 0) {
    html.push('<tr class="spacer" aria-hidden="true"><td colspan="6" style="height:' +
      first * state.rowHeight + 'px"></td></tr>');
  }
  for (var k = first; k < last; ++k) html.push(rowHtml(records[k], k));
  if (last < records.length) {
    html.push('<tr class="spacer" aria-hidden="true"><td colspan="6" style="height:' +
      (records.length - last) * state.rowHeight + 'px"></td></tr>');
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
  if (d.save !== undefined) {
    var r = state.table.records[Number(d.save)];
    ask({ op: 'entry', record: r }).then(function (a) { download(a.blob, r.name); });
  } else if (d.select !== undefined) {
    select(Number(d.select));
  } else if (d.remove !== undefined) {
    edit({ verb: 'rm', record: state.table.records[Number(d.remove)].number });
  } else if (d.rename !== undefined) {
    renameForm(state.table.records[Number(d.rename)]);
  }
});
byId('entries').addEventListener('change', function (e) {
  var input = e.target;
  if (input.dataset.replace === undefined || !input.files.length) return;
  var r = state.table.records[Number(input.dataset.replace)];
  edit({ verb: 'update', as: r.name, files: [input.files[0]] });
});

// The preview of the selected entry, and what may be done to it.
function hex(bytes) {
  var lines = [];
  for (var at = 0; at < bytes.length; at += 16) {
    var row = bytes.subarray(at, at + 16);
    var h = Array.from(row, function (b) { return b.toString(16).padStart(2, '0'); }).join(' ');
    var text = Array.from(row, function (b) { return b >= 32 && b < 127 ? String.fromCharCode(b) : '.'; }).join('');
    lines.push(at.toString(16).padStart(8, '0') + '  ' + h.padEnd(48) + '  ' + text);
  }
  return lines.join('\n');
}

function select(k) {
  var r = state.table.records[k];
  var old = document.querySelector('tr.selected');
  if (old) old.classList.remove('selected');
  var row = document.querySelector('tr[data-row="' + k + '"]');
  if (row) row.classList.add('selected');
  state.selected = k;
  ask({ op: 'info', record: r }).then(function (a) {
    if (state.selected !== k) return;
    var pane = byId('preview');
    pane.textContent = '';
    pane.appendChild(element('h2', { id: 'preview-name' }, r.name));
    pane.appendChild(element('p', { id: 'preview-kind' }, a.info.described + ', ' + count(r.size) + ' bytes'));
    if (a.info.cut_short) {
      pane.appendChild(element('p', { class: 'warning', id: 'preview-warning' },
        'Its header claims more data than the entry holds.'));
    }
    if (a.info.type === 'wave') {
      var audio = element('audio', { controls: '', src: URL.createObjectURL(a.blob), 'aria-label': 'Play ' + r.name });
      pane.appendChild(audio);
    } else if (a.info.type === 'text') {
      pane.appendChild(element('pre', { id: 'preview-text' }, new TextDecoder('windows-1252').decode(a.head)));
    } else if (a.info.type !== 'empty') {
      pane.appendChild(element('pre', { id: 'preview-hex', 'aria-label': 'Bytes of ' + r.name }, hex(a.head.subarray(0, 4096))));
    }
  });
}

// The new name, asked above the table: grp mv's words say whether it
// was taken.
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
    edit({ verb: 'mv', record: r.number, operands: [input.value] });
  });
  cancel.addEventListener('click', function () { place.textContent = ''; });
  place.appendChild(form);
  input.focus();
  input.select();
}

// What the engine could not answer (it ran out of memory, say): said
// where grp's words go, the page left as it was.
function failed(error) {
  var said = byId('said');
  said.textContent = '';
  said.appendChild(element('p', { class: 'said problems' }, 'The page could not do it: ' + error));
}

// Opening, saving, editing.
function open(file) {
  state.name = file.name;
  byId('summary').textContent = 'Opening ' + file.name + '...';
  byId('said').textContent = '';
  var started = performance.now();
  return ask({ op: 'open', file: file }).then(function (a) {
    if (a.error) return failed(a.error);
    showTable(a.table);
    document.body.dataset.listedMs = String(Math.round(performance.now() - started));
    document.body.dataset.opened = String(Number(document.body.dataset.opened || 0) + 1);
  });
}

// An editing verb: { verb, as (--as NAME), record (-i N), operands, files },
// each name a value of its own to the end.
function edit(request) {
  var before = state.selected !== null ? state.table.records[state.selected].name : null;
  request.op = 'edit';
  return ask(request)
    .then(function (a) {
      if (a.error) return failed(a.error);
      showTable(a.table);
      var said = byId('said');
      said.textContent = '';
      a.problems.concat(a.said).forEach(function (line) {
        said.appendChild(element('p', { class: a.status === 0 ? 'said' : 'said problems' }, line));
      });
      document.body.dataset.edits = String(Number(document.body.dataset.edits || 0) + 1);
      var again = state.table.records.findIndex(function (r) { return r.written && r.name === before; });
      if (again >= 0) select(again);
    });
}

byId('open').addEventListener('change', function (e) {
  if (e.target.files.length) open(e.target.files[0]);
  e.target.value = '';  // the same file chosen again opens again
});
byId('add').addEventListener('change', function (e) {
  if (e.target.files.length) edit({ verb: 'add', files: Array.from(e.target.files) }).then(function () { e.target.value = ''; });
});
byId('save-archive').addEventListener('click', function () {
  ask({ op: 'archive' }).then(function (a) { download(a.blob, state.name); });
});
document.addEventListener('dragover', function (e) {
  e.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', function () { document.body.classList.remove('dragging'); });
document.addEventListener('drop', function (e) {
  e.preventDefault();
  document.body.classList.remove('dragging');
  if (e.dataTransfer.files.length) open(e.dataTransfer.files[0]);
});
window.addEventListener('error', function (e) { document.body.dataset.scriptError = String(e.message); });
