// Test-only: gives a page served by the loopback transport the same message channel the
// desktop web view has: each post is an HTTP request answered with the shell's answer (tests
// watch these requests), or, for a page opened with ?calls=socket, a message on one WebSocket
// answered under its number; events arrive as server-sent events. A test browser shows every
// HTTP request of a routed page to its driver, which made a post of a few megabytes cost a
// third of a second: the benchmarks use the socket.
(function (boot) {
  "use strict";
  var page = encodeURIComponent(boot.page);
  var source = new EventSource("/__loopback/events?page=" + page);
  source.onmessage = function (message) {
    var data = JSON.parse(message.data);
    var api = window.__FERRY_LANE__;
    if (api && data.event) api.__event(data.event[0], data.event[1]);
  };
  var opened = null;
  var waiting = new Map();
  var last = 0;
  function socket() {
    if (opened) return opened;
    opened = new Promise(function (resolve, reject) {
      var ws = new WebSocket("ws://" + location.host + "/__loopback/ipc?page=" + page);
      ws.onopen = function () { resolve(ws); };
      ws.onmessage = function (message) {
        var space = message.data.indexOf(" ");
        var number = Number(message.data.slice(0, space));
        var call = waiting.get(number);
        if (!call) return;
        waiting.delete(number);
        call.resolve(message.data.slice(space + 1));
      };
      ws.onclose = function () {
        // Calls in flight are lost with the host; the next one opens a new socket.
        opened = null;
        var lost = Array.from(waiting.values());
        waiting.clear();
        lost.forEach(function (call) { call.reject(new Error("the shell closed the call channel")); });
        reject(new Error("the shell closed the call channel"));
      };
    });
    return opened;
  }
  function post(text) {
    return fetch("/__loopback/ipc?page=" + page, { method: "POST", body: text }).then(function (response) {
      return response.text();
    });
  }
  function send(text) {
    var number = ++last;
    return socket().then(function (ws) {
      return new Promise(function (resolve, reject) {
        waiting.set(number, { resolve: resolve, reject: reject });
        ws.send(number + " " + text);
      });
    });
  }
  window.webkit = { messageHandlers: { ferrylane: { postMessage: boot.socket ? send : post } } };
})(__LOOPBACK_BOOT__);
