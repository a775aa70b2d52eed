// The calls platform-web.cpp makes of the page's disk (disk-web.js). Paths
// come as bytes, one character a byte (diskPath), as the worker made them.
mergeInto(LibraryManager.library, {
  web_open: function (path, how) { return disk.open(diskPath(path), how); },
  web_close: function (h) { return disk.close(h); },
  web_status: function (path, h, out) {
    var fields = [0, 0, 0, 0];
    var code = disk.status(path ? diskPath(path) : null, h, fields);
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
    return disk.move(diskPath(from), diskPath(to), replace !== 0);
  },
  web_remove: function (path) { disk.remove(diskPath(path)); return 0; },
  web_clock_ms: function () { return performance.now(); },
});
