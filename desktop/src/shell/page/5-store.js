// Key-value stores: load by path, look up a loaded one, and the per-store operations.
(function () {
  "use strict";
  var api = window.__FERRY_LANE__;
  if (!api) return;
  function StoreHandle(rid, path) {
    this.rid = rid;
    this.path = path;
  }
  ["set", "get", "has", "delete", "clear", "reset", "keys", "values", "entries", "length", "reload", "save"].forEach(function (op) {
    StoreHandle.prototype[op] = function (key, value) {
      var args = { rid: this.rid };
      if (op === "set") { args.key = key; args.value = value === undefined ? null : value; }
      else if (op === "get" || op === "has" || op === "delete") args.key = key;
      var call = api.invoke("store." + op, args);
      return op === "get" ? call.then(function (pair) { return pair[1] ? pair[0] : undefined; }) : call;
    };
  });
  StoreHandle.prototype.onChange = function (handler) {
    var path = this.path;
    return api.event.listen("store:change", function (event) {
      if (event.payload.path === path) handler(event.payload.key, event.payload.exists ? event.payload.value : undefined);
    });
  };
  StoreHandle.prototype.close = function () { return api.invoke("resources.close", { rid: this.rid }); };
  Object.defineProperty(api, "store", {
    value: Object.freeze({
      load: function (path, options) {
        return api.invoke("store.load", { path: path, options: options || null }).then(function (rid) { return new StoreHandle(rid, path); });
      },
      getStore: function (path) {
        return api.invoke("store.get_store", { path: path }).then(function (rid) { return rid === null ? null : new StoreHandle(rid, path); });
      },
    }),
    enumerable: true,
    writable: false,
    configurable: false,
  });
})();
