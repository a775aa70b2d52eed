// The page's worker: the engine, and the disk it reads the archive from a
// slice at a time. The page asks, a message a question; each answer
// carries the question's id.
var archivePath = null; // the archive as the disk holds it: its own name
var inputs = 0; // an added file is held as in/N, its name handed over apart
// The archive as opened and after each edit, each a Blob (the file opened,
// or the bytes an edit wrote), and the one shown: undo and redo move
// along it. fromFile marks a snapshot of the opened file itself, which
// the browser no longer reads once that file is written over.
var history = [];
var at = 0;

// Text to the engine as bytes: a character of Latin-1 as its byte, as the
// page shows names, any other in UTF-8. The disk keeps paths as those
// bytes, one character each (keyOf), as the engine hands them back.
var encoder = new TextEncoder();
function bytesOf(text) {
  var out = [];
  for (var ch of text) {
    var c = ch.codePointAt(0);
    if (c <= 0xff) out.push(c); else out.push.apply(out, encoder.encode(ch));
  }
  return out;
}
function keyOf(text) {
  return String.fromCharCode.apply(null, bytesOf(text));
}

// Texts into the engine's memory as page_value records (page_engine.cpp),
// each its bytes and their count, in one block the caller frees.
function values(texts) {
  var bytes = texts.map(function (t) { return Uint8Array.from(bytesOf(t)); });
  var size = bytes.reduce(function (n, b) { return n + b.length; }, 8 * texts.length);
  var block = Module._malloc(Math.max(size, 1));
  var at = block + 8 * texts.length;
  bytes.forEach(function (b, k) {
    Module.HEAPU32[(block >> 2) + 2 * k] = at;
    Module.HEAPU32[(block >> 2) + 2 * k + 1] = b.length;
    Module.HEAPU8.set(b, at);
    at += b.length;
  });
  return block;
}

// Each answer is JSON, ASCII whatever the names hold. The path is a
// value as the edits' are: a NUL in it is refused, not cut at.
function ask(name, path, number) {
  var block = values([path]);
  try {
    return JSON.parse(Module.ccall(name, 'string', ['number', 'number'], [block, number || 0]));
  } finally {
    Module._free(block);
  }
}

function edited(verb, record, output, operands, names) {
  var blocks = [values([output]), values(operands), values(names)];
  try {
    return JSON.parse(Module.ccall('page_edit', 'string',
      ['string', 'number', 'number', 'number', 'number', 'number', 'number'],
      [verb, record, blocks[0], blocks[1], operands.length, blocks[2], names.length]));
  } finally {
    blocks.forEach(function (b) { Module._free(b); });
  }
}

function table() {
  return ask('page_open', archivePath);
}

// The archive as history holds it at k, put on the disk.
function show(k) {
  at = k;
  disk.put(archivePath, history[k].blob);
  return { table: table(), at: at, steps: history.length };
}

// A Blob's bytes copied into one of the browser's own, a slice at a time:
// it no longer depends on the file it was read from.
var COPY = 16 << 20;
function copied(blob) {
  var reader = new FileReaderSync();
  var out = new Blob([]);
  for (var from = 0; from < blob.size; from += COPY) {
    out = new Blob([out, new Uint8Array(reader.readAsArrayBuffer(blob.slice(from, from + COPY)))]);
  }
  return out;
}

// The bytes brindlow writes for record number (from 1): as many as the
// archive holds of them.
function entryBlob(record) {
  var held = record.held !== undefined ? record.held : record.size;
  return disk.blob(archivePath).slice(record.offset, record.offset + held);
}

var questions = {
  open: function (q) {
    if (archivePath !== null) disk.remove(archivePath);
    archivePath = keyOf(q.file.name);
    history = [{ blob: q.file, fromFile: true }];
    return show(0);
  },
  undo: function () { return show(Math.max(0, at - 1)); },
  redo: function () { return show(Math.min(history.length - 1, at + 1)); },
  match: function (q) {
    var block = values([archivePath, q.pattern]);
    try {
      return JSON.parse(Module.ccall('page_match', 'string', ['number'], [block]));
    } finally {
      Module._free(block);
    }
  },
  // Before the opened file is written over: every other step that is a
  // snapshot of it is copied, so that undo still reaches it.
  detach: function () {
    history.forEach(function (h, k) {
      if (k !== at && h.fromFile) history[k] = { blob: copied(h.blob) };
    });
    return {};
  },
  // The opened file, written over with the step shown: that step is now
  // read from it.
  rebase: function (q) {
    history[at] = { blob: q.file, fromFile: true };
    disk.put(archivePath, q.file);
    return {};
  },
  info: function (q) {
    var info = ask('page_info', archivePath, q.record.number);
    var blob = entryBlob(q.record);
    var head = new Uint8Array(new FileReaderSync().readAsArrayBuffer(blob.slice(0, 65536)));
    return { info: info, head: head, blob: blob };
  },
  entry: function (q) {
    return { blob: entryBlob(q.record) };
  },
  archive: function () {
    return { blob: history[at].blob };
  },
  // A verb run as grp runs it, written beside the archive and put in its
  // place when it succeeds. Every name and path goes to the engine as a
  // value of its own: a name may hold a newline, or any other byte. An
  // added file's name is no path: the file is held under a path of the
  // worker's own, and its name (or as, update --as) goes along apart, for
  // the engine to take whole or refuse as grp refuses it.
  edit: function (q) {
    var files = q.files || [];
    // A file larger than a record can say is refused before it is read.
    var large = [];
    files.forEach(function (f, k) {
      if (f.size > 0xffffffff) large.push({ index: k, why: 'too_large' });
    });
    if (large.length) return { status: 2, refusals: large, kinds: [], table: table(), at: at, steps: history.length };
    var paths = files.map(function (f) {
      var path;
      do { path = 'in/' + inputs++; } while (path === archivePath);
      disk.put(path, f);
      return path;
    });
    var names = q.as !== undefined ? [q.as] : files.map(function (f) { return f.name; });
    var output = 'out/' + archivePath;
    var result = edited(q.verb, q.record || 0, output,
                        [archivePath].concat(q.operands || [], paths), names);
    paths.forEach(function (p) { disk.remove(p); });
    if (result.status !== 2) {
      // The edit's archive as one Blob, kept as a step of its own; the
      // steps undone before it are gone.
      disk.move(output, archivePath, true);
      history.splice(at + 1);
      history.push({ blob: disk.blob(archivePath) });
      result.changed = true;
      var shown = show(history.length - 1);
      result.table = shown.table;
    } else {
      disk.remove(output);
      result.table = table();
    }
    result.at = at;
    result.steps = history.length;
    return result;
  },
};

function ready() {
  onmessage = function (e) {
    var answer;
    try {
      answer = questions[e.data.op](e.data);
    } catch (error) {
      answer = { error: String(error && error.message || error) };
    }
    answer.id = e.data.id;
    postMessage(answer);
  };
  postMessage({ ready: true });
}

if (Module.calledRun) ready(); else Module.onRuntimeInitialized = ready;
