// An Overpass API answer read with the browser's own JSON parser and handed to the module flat:
// per node with a name, its latitude and longitude in one array of numbers and its name and
// `ele` tag in one text (NAME \x1F ELE \x1E), with control characters turned into spaces.
mergeInto(LibraryManager.library, {
  tarnik_js_overpass_summits__deps: ['$Emval'],
  tarnik_js_overpass_summits: function (bytesHandle) {
    var answer;
    try {
      answer = JSON.parse(new TextDecoder('utf-8').decode(Emval.toValue(bytesHandle)));
    } catch (e) {
      return Emval.toHandle({ ok: false });
    }
    if (!answer || typeof answer !== 'object' || !Array.isArray(answer.elements)) {
      return Emval.toHandle({ ok: false });
    }
    var plain = function (value) {
      return typeof value === 'string' ? value.replace(/[\u0000-\u001f]/g, ' ') : '';
    };
    var coords = [];
    var parts = [];
    for (var i = 0; i < answer.elements.length; i++) {
      var node = answer.elements[i];
      if (!node || typeof node.lat !== 'number' || typeof node.lon !== 'number') continue;
      var tags = node.tags;
      if (!tags || typeof tags.name !== 'string') continue;
      coords.push(node.lat, node.lon);
      parts.push(plain(tags.name) + '\x1f' + plain(tags.ele) + '\x1e');
    }
    return Emval.toHandle({
      ok: true,
      coords: new Float64Array(coords),
      text: parts.join(''),
      remark: typeof answer.remark === 'string' ? answer.remark : '',
    });
  },
});
