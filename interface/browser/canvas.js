// Shapes drawn from the module in one call each: the overlay draws hundreds of dots and skyline
// vertices per frame, and a crossing into JavaScript per canvas call costs more than the drawing.
mergeInto(LibraryManager.library, {
  tarnik_js_fill_circles__deps: ['$Emval'],
  tarnik_js_fill_circles: function (ctxHandle, centres, count, radius) {
    var ctx = Emval.toValue(ctxHandle);
    var at = centres >> 3;
    for (var i = 0; i < count; i++) {
      ctx.beginPath();
      ctx.arc(HEAPF64[at + 2 * i], HEAPF64[at + 2 * i + 1], radius, 0, 2 * Math.PI);
      ctx.fill();
    }
  },

  tarnik_js_trace_path__deps: ['$Emval'],
  tarnik_js_trace_path: function (ctxHandle, points, count) {
    var ctx = Emval.toValue(ctxHandle);
    var at = points >> 3;
    for (var i = 0; i < count; i++, at += 3) {
      if (HEAPF64[at + 2]) ctx.moveTo(HEAPF64[at], HEAPF64[at + 1]);
      else ctx.lineTo(HEAPF64[at], HEAPF64[at + 1]);
    }
  },
});
