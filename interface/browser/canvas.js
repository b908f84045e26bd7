// Circles filled from the module in one call: the overlay draws hundreds of dots per frame, and a
// crossing into JavaScript per canvas call (three per dot) costs more than the drawing.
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
});
