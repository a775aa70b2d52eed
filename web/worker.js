// The page's worker: the engine, and the disk it reads the archive from a
// slice at a time. The page asks, a message a question; each answer
// carries the question's id.
var archivePath = null; // the archive as the disk holds it: its own name
var inputs = 0;

function ask(name, types, args) {
  return JSON.parse(Module.ccall(name, 'string', types, args));
}

function table() {
  return ask('page_open', ['string'], [archivePath]);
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
    archivePath = q.file.name;
    disk.put(archivePath, q.file);
    return { table: table() };
  },
  info: function (q) {
    var info = ask('page_info', ['string', 'number'], [archivePath, q.record.number]);
    var blob = entryBlob(q.record);
    var head = new Uint8Array(new FileReaderSync().readAsArrayBuffer(blob.slice(0, 65536)));
    return { info: info, head: head, blob: blob };
  },
  entry: function (q) {
    return { blob: entryBlob(q.record) };
  },
  archive: function () {
    return { blob: disk.blob(archivePath) };
  },
  // A verb run as grp runs it, written beside the archive and put in its
  // place when it succeeds.
  edit: function (q) {
    var paths = (q.files || []).map(function (f) {
      var path = 'in/' + inputs++ + '/' + f.name;
      disk.put(path, f);
      return path;
    });
    var output = 'out/' + archivePath;
    var request = [q.verb].concat(q.options || [], ['output=' + output, ''], [archivePath],
                                  q.operands || [], paths).join('\n');
    var result = ask('page_edit', ['string'], [request]);
    paths.forEach(function (p) { disk.remove(p); });
    if (result.status !== 2) {
      disk.rename(output, archivePath);
    } else {
      disk.remove(output);
    }
    result.table = table();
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
