// The calls platform-web.cpp makes of the page's disk (disk-web.js).
mergeInto(LibraryManager.library, {
  web_open: function (path, how) { return disk.open(UTF8ToString(path), how); },
  web_close: function (h) { return disk.close(h); },
  web_status: function (path, h, out) {
    var fields = [0, 0, 0, 0];
    var code = disk.status(path ? UTF8ToString(path) : null, h, fields);
    for (var k = 0; k < 4; ++k) HEAPF64[(out >> 3) + k] = fields[k];
    return code;
  },
  web_read: function (h, offset, buffer, size) {
    return disk.read(h, offset, HEAPU8.subarray(buffer, buffer + size));
  },
  web_write: function (h, offset, buffer, size) {
    return disk.write(h, offset, HEAPU8.subarray(buffer, buffer + size));
  },
  web_rename: function (from, to, replace) {
    return disk.move(UTF8ToString(from), UTF8ToString(to), replace !== 0);
  },
  web_remove: function (path) { disk.remove(UTF8ToString(path)); return 0; },
  web_clock_ms: function () { return performance.now(); },
});
