// The few lines of JavaScript the module needs of its own: functions that call back into C++
// through one dispatcher (promises continue without Asyncify), calls that turn a thrown browser
// exception into a value, and the description of a rejected value.
mergeInto(LibraryManager.library, {
  $tarnikReport: function (e) {
    if (!Module['tarnikHook']) return;
    var text = e && e.stack ? String(e.stack) : String(e);
    if (e && e.name && text.indexOf(e.name) !== 0) text = e.name + ': ' + e.message + '\n' + text;
    console.error('tarnik: unexpected failure: ' + text);
  },

  $tarnikDispatch__deps: ['$tarnikReport'],
  $tarnikDispatch: function (id, arg) {
    try {
      Module['tarnik_dispatch'](id, arg);
    } catch (e) {
      tarnikReport(e);
    }
  },

  tarnik_js_install_error_hook: function () {
    Module['tarnikHook'] = true;
  },

  tarnik_js_function__deps: ['$Emval', '$tarnikDispatch'],
  tarnik_js_function: function (id) {
    return Emval.toHandle(function (arg) {
      tarnikDispatch(id, arg);
    });
  },

  tarnik_js_then__deps: ['$Emval', '$tarnikDispatch'],
  tarnik_js_then: function (promiseHandle, id) {
    Promise.resolve(Emval.toValue(promiseHandle)).then(
      function (value) { tarnikDispatch(id, { ok: true, value: value }); },
      function (error) { tarnikDispatch(id, { ok: false, value: error }); });
  },

  tarnik_js_try_call__deps: ['$Emval'],
  tarnik_js_try_call: function (objHandle, nameHandle, argsHandle) {
    try {
      var obj = Emval.toValue(objHandle);
      var value = obj[Emval.toValue(nameHandle)].apply(obj, Emval.toValue(argsHandle));
      return Emval.toHandle({ ok: true, value: value });
    } catch (e) {
      return Emval.toHandle({ ok: false, value: e });
    }
  },

  tarnik_js_try_get__deps: ['$Emval'],
  tarnik_js_try_get: function (objHandle, nameHandle) {
    try {
      return Emval.toHandle({ ok: true, value: Emval.toValue(objHandle)[Emval.toValue(nameHandle)] });
    } catch (e) {
      return Emval.toHandle({ ok: false, value: e });
    }
  },

  tarnik_js_try_new__deps: ['$Emval'],
  tarnik_js_try_new: function (ctorHandle, argsHandle) {
    try {
      return Emval.toHandle({ ok: true, value: Reflect.construct(Emval.toValue(ctorHandle), Emval.toValue(argsHandle)) });
    } catch (e) {
      return Emval.toHandle({ ok: false, value: e });
    }
  },

  tarnik_js_delay__deps: ['$Emval'],
  tarnik_js_delay: function (ms) {
    return Emval.toHandle(new Promise(function (resolve) {
      try {
        setTimeout(resolve, ms);
      } catch (e) {
        // The promise then never settles.
      }
    }));
  },

  tarnik_js_next_task__deps: ['$Emval'],
  tarnik_js_next_task: function () {
    return Emval.toHandle(new Promise(function (resolve) {
      try {
        var channel = new MessageChannel();
        channel.port1.onmessage = function () {
          channel.port1.close();
          resolve();
        };
        channel.port2.postMessage(null);
      } catch (e) {
        setTimeout(resolve, 0);
      }
    }));
  },

  // The module whose glue is at `url`, beside this one, instantiated: fetched only when first used.
  tarnik_js_load_module__deps: ['$Emval'],
  tarnik_js_load_module: function (urlHandle) {
    var url = Emval.toValue(urlHandle);
    return Emval.toHandle(import(url).then(function (glue) { return glue.default(); }));
  },

  tarnik_js_describe__deps: ['$Emval'],
  tarnik_js_describe: function (handle) {
    var v = Emval.toValue(handle);
    var text;
    if (v instanceof Error || (v && typeof v === 'object' && 'stack' in v && 'message' in v)) {
      text = v.name + ': ' + v.message + '\n' + v.stack;
    } else if (typeof v === 'string') {
      text = JSON.stringify(v);
    } else if (v === null || typeof v !== 'object') {
      text = String(v);
    } else {
      try {
        text = JSON.stringify(v);
      } catch (e) {
        text = String(v);
      }
    }
    return Emval.toHandle(text);
  },
});
