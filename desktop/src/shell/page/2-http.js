// HTTP fetch through the shell, within the configured fetch scope: a fetch function with the
// standard Request and Response shapes, built on the five fetch operations.
(function () {
  "use strict";
  var api = window.__FERRY_LANE__;
  if (!api) return;
  function shellFetch(input, init) {
    var request = new Request(input, init);
    var signal = request.signal;
    return request.arrayBuffer().then(function (body) {
      var headers = [];
      request.headers.forEach(function (value, name) { headers.push([name, value]); });
      return api.invoke("http.fetch", {
        clientConfig: { method: request.method, url: request.url, headers: headers, data: body.byteLength ? Array.from(new Uint8Array(body)) : null },
      });
    }).then(function (rid) {
      if (signal && signal.aborted) {
        api.invoke("http.fetch_cancel", { rid: rid });
        throw new DOMException("The request was aborted", "AbortError");
      }
      if (signal) signal.addEventListener("abort", function () { api.invoke("http.fetch_cancel", { rid: rid }); });
      return api.invoke("http.fetch_send", { rid: rid });
    }).then(function (head) {
      var stream = new ReadableStream({
        pull: function (controller) {
          return api.invoke("http.fetch_read_body", { rid: head.bodyRid }).then(function (chunk) {
            if (chunk.data && chunk.data.length) controller.enqueue(new Uint8Array(chunk.data));
            if (chunk.last) controller.close();
          });
        },
        cancel: function () { return api.invoke("http.fetch_cancel_body", { rid: head.bodyRid }); },
      });
      return new Response(stream, { status: head.status, statusText: head.statusText, headers: head.headers });
    });
  }
  Object.defineProperty(api, "http", { value: Object.freeze({ fetch: shellFetch }), enumerable: true, writable: false, configurable: false });
})();
