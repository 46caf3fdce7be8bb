// Core page API: creates window.__FERRY_LANE__, the page's bridge to the shell. Runs at the
// start of every page of our own scheme, before the page's scripts. The shell replaces the
// boot placeholder below with this window's label, its page secret and the address prefix of
// our pages; the secret stays in this closure and is never exposed on the page.
(function (boot) {
  "use strict";
  if (window.__FERRY_LANE__ || location.href.indexOf(boot.origin) !== 0) return;
  var handlerName = "ferrylane";
  var token = boot.token;
  var listeners = new Map();
  var nextId = 1;

  // The post answers with {"ok", "value"} as JSON text. One function reads every answer: a
  // page makes calls by the thousand, and each closure made per call is garbage to collect.
  function settle(text) {
    var answer = JSON.parse(text);
    if (answer.ok) return answer.value;
    throw answer.value;
  }

  function post(message) {
    var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[handlerName];
    if (!channel) return Promise.reject("the shell bridge is not available");
    return Promise.resolve(channel.postMessage(JSON.stringify(message))).then(settle);
  }

  function toBase64(bytes) {
    var view = bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    var text = "";
    for (var i = 0; i < view.length; i += 0x8000) text += String.fromCharCode.apply(null, view.subarray(i, i + 0x8000));
    return btoa(text);
  }

  function invoke(cmd, args) {
    // Each message is made whole at once: adding a field afterwards changes its shape.
    var message = args instanceof ArrayBuffer || ArrayBuffer.isView(args)
      ? { id: nextId++, cmd: String(cmd), token: token, bytes: toBase64(args) }
      : { id: nextId++, cmd: String(cmd), token: token, args: args === undefined || args === null ? {} : args };
    try {
      return post(message);
    } catch (error) {
      return Promise.reject(String(error && error.message ? error.message : error));
    }
  }

  function listen(event, handler, options) {
    var id = nextId++;
    listeners.set(id, handler);
    var target = options && options.target ? options.target : null;
    return invoke("event.listen", { event: event, handler: id, target: target }).then(
      function () {
        return function unlisten() {
          listeners.delete(id);
          return invoke("event.unlisten", { event: event, id: id });
        };
      },
      function (error) {
        listeners.delete(id);
        throw error;
      },
    );
  }

  function emit(event, payload) {
    return invoke("event.emit", { event: event, payload: payload === undefined ? null : payload });
  }

  function emitTo(target, event, payload) {
    return invoke("event.emit_to", { target: target, event: event, payload: payload === undefined ? null : payload });
  }

  var api = {};
  function constant(object, name, value) {
    Object.defineProperty(object, name, { value: value, enumerable: true, writable: false, configurable: false });
  }
  constant(api, "invoke", invoke);
  constant(api, "label", boot.label);
  constant(api, "event", Object.freeze({ listen: listen, emit: emit, emitTo: emitTo }));
  constant(api, "app", Object.freeze({
    getVersion: function () { return invoke("app.version"); },
    getName: function () { return invoke("app.name"); },
    getIdentifier: function () { return invoke("app.identifier"); },
    setTheme: function (theme) { return invoke("app.set_theme", { theme: theme || null }); },
  }));
  constant(api, "window", Object.freeze({
    call: function (operation, args) {
      var withLabel = Object.assign({ label: boot.label }, args || {});
      return invoke("window." + operation, withLabel);
    },
  }));
  // Called by the shell only.
  constant(api, "__event", function (handler, event) {
    var fn = listeners.get(handler);
    if (fn) fn(event);
  });
  Object.defineProperty(window, "__FERRY_LANE__", { value: api, enumerable: false, writable: false, configurable: false });
})(__FERRY_BOOT__);
