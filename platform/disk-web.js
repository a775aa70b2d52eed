// The page's disk, for platform-web.cpp: files by path, each a table of
// pieces, [start, end) of the file taken from a Blob (a File the user
// chose, or a slice of one) or from bytes written. Reads copy only the
// slices asked for (FileReaderSync: this runs in a worker); a file becomes
// one Blob again, lazily, to be saved.
var disk = (function () {
  var files = new Map(); // path -> node
  var handles = new Map(); // handle -> node
  var nextHandle = 1;
  var nextInode = 1;
  var clock = 1;
  // Bytes written in a row are folded into one Blob past this size, so
  // that a large write lives in the browser's blob store, not in the heap.
  var FOLD = 16 << 20;

  function node(blob) {
    var n = { pieces: [], size: 0, inode: nextInode++, modified: clock++ };
    if (blob && blob.size > 0) {
      n.pieces.push({ start: 0, end: blob.size, src: blob, at: 0 });
      n.size = blob.size;
    }
    return n;
  }

  // The first piece that ends after offset.
  function firstAfter(n, offset) {
    var lo = 0, hi = n.pieces.length;
    while (lo < hi) {
      var mid = (lo + hi) >> 1;
      if (n.pieces[mid].end <= offset) lo = mid + 1; else hi = mid;
    }
    return lo;
  }

  // The last stretch read of a Blob: the directory is read a few records
  // at a time, and one slice of the Blob costs as much as a megabyte.
  var STRETCH = 1 << 20;
  var cached = { src: null, at: 0, bytes: null };
  var reader = null;
  function blobBytes(src, a, b) {
    if (b - a >= STRETCH) {
      reader = reader || new FileReaderSync();
      return new Uint8Array(reader.readAsArrayBuffer(src.slice(a, b)));
    }
    if (cached.src !== src || a < cached.at || b > cached.at + cached.bytes.length) {
      reader = reader || new FileReaderSync();
      cached = { src: src, at: a,
                 bytes: new Uint8Array(reader.readAsArrayBuffer(src.slice(a, a + STRETCH))) };
    }
    return cached.bytes.subarray(a - cached.at, b - cached.at);
  }

  function read(n, offset, into) {
    var want = Math.max(0, Math.min(into.length, n.size - offset));
    into.fill(0, 0, want);
    for (var k = firstAfter(n, offset); k < n.pieces.length; ++k) {
      var p = n.pieces[k];
      if (p.start >= offset + want) break;
      var from = Math.max(p.start, offset), to = Math.min(p.end, offset + want);
      var a = p.at + (from - p.start), b = a + (to - from);
      if (p.src instanceof Uint8Array) {
        into.set(p.src.subarray(a, b), from - offset);
      } else {
        into.set(blobBytes(p.src, a, b), from - offset);
      }
    }
    return want;
  }

  function cut(p, from, to) {
    return { start: from, end: to, src: p.src, at: p.at + (from - p.start) };
  }

  function fold(n) {
    // The bytes written in a row at the end, one Blob once they are many.
    var k = n.pieces.length, bytes = 0;
    while (k > 0 && n.pieces[k - 1].src instanceof Uint8Array &&
           (k === n.pieces.length || n.pieces[k - 1].end === n.pieces[k].start)) {
      bytes += n.pieces[k - 1].end - n.pieces[k - 1].start;
      --k;
    }
    if (bytes < FOLD) return;
    var run = n.pieces.splice(k);
    var parts = run.map(function (p) { return p.src.subarray(p.at, p.at + (p.end - p.start)); });
    n.pieces.push({ start: run[0].start, end: run[run.length - 1].end, src: new Blob(parts), at: 0 });
  }

  function write(n, offset, bytes) {
    var p = { start: offset, end: offset + bytes.length, src: bytes, at: 0 };
    var last = n.pieces[n.pieces.length - 1];
    if (!last || last.end <= offset) {
      n.pieces.push(p);
    } else {
      // Over what is there: the pieces it covers are cut around it.
      var k = firstAfter(n, offset), kept = [];
      var j = k;
      for (; j < n.pieces.length && n.pieces[j].start < p.end; ++j) {
        var q = n.pieces[j];
        if (q.start < p.start) kept.push(cut(q, q.start, p.start));
        if (q.end > p.end) kept.push(cut(q, p.end, q.end));
      }
      var before = kept.filter(function (q) { return q.end <= p.start; });
      var after = kept.filter(function (q) { return q.start >= p.end; });
      n.pieces.splice.apply(n.pieces, [k, j - k].concat(before, [p], after));
    }
    n.size = Math.max(n.size, p.end);
    n.modified = clock++;
    fold(n);
  }

  function blobOf(n) {
    var parts = [], at = 0;
    n.pieces.forEach(function (p) {
      if (p.start > at) parts.push(new Uint8Array(p.start - at));
      parts.push(p.src instanceof Uint8Array ? p.src.subarray(p.at, p.at + (p.end - p.start))
                                             : p.src.slice(p.at, p.at + (p.end - p.start)));
      at = p.end;
    });
    if (n.size > at) parts.push(new Uint8Array(n.size - at));
    return new Blob(parts, { type: 'application/octet-stream' });
  }

  return {
    // For the worker: a Blob put on the disk under path.
    put: function (path, blob) { files.set(path, node(blob)); },
    blob: function (path) { var n = files.get(path); return n ? blobOf(n) : null; },
    remove: function (path) { files.delete(path); cached = { src: null, at: 0, bytes: null }; },
    // For the backend: negative codes -1 (no such file), -2 (taken), -3.
    open: function (path, how) {
      var n = files.get(path);
      if (how === 0 && !n) return -1;
      if (how === 1 && n) return -2;
      if (how !== 0) { n = node(null); files.set(path, n); }
      handles.set(nextHandle, n);
      return nextHandle++;
    },
    close: function (h) { handles.delete(h); return 0; },
    status: function (path, h, out) {
      var n = path !== null ? files.get(path) : handles.get(h);
      if (!n) return -1;
      out[0] = 1; out[1] = n.size; out[2] = n.inode; out[3] = n.modified;
      return 0;
    },
    read: function (h, offset, into) {
      var n = handles.get(h);
      return n ? read(n, offset, into) : -3;
    },
    write: function (h, offset, bytes) {
      var n = handles.get(h);
      if (!n) return -3;
      write(n, offset, bytes.slice());
      return bytes.length;
    },
    // Also the worker's: an edit's result put in the archive's place.
    move: function (from, to, replace) {
      if (!files.has(from)) return -1;
      if (!replace && files.has(to)) return -2;
      files.set(to, files.get(from));
      files.delete(from);
      return 0;
    },
  };
})();
Module['disk'] = disk;

// A path from the engine: its bytes, one character each. Names in an
// archive are bytes, Latin-1 as the page shows them, not UTF-8.
function diskPath(ptr) {
  var text = '';
  for (var b; (b = HEAPU8[ptr++]) !== 0;) text += String.fromCharCode(b);
  return text;
}
