/*
 * Shows a web page in a GTK window and hosts native control windows over the OBJECT elements of
 * its first document. A script in the page finds those elements and reports their places as text
 * through the member bridge; ParseLayoutReport turns the text into ObjectLayouts, the owner's
 * layout handler receives them, and PlaceSocket moves and shapes the X11 windows made by
 * AddSocket. Member requests travel the same bridge to the owner's member handler. WebKit's load
 * signals decide when evaluations are abandoned and when the first document, and with it the
 * bridge and layout, is over. Everything here runs from the GTK main loop.
 */
#include "platform/web/page_view.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

// Last: X11's headers define macros that would clash with names above.
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include "platform/web/member_server.h"
#include "platform/window/backend.h"

namespace platform::web {
namespace {

// Runs in the page's document: sizes the control OBJECTs and reports where they are. Only
// the document the host gave the bridge to runs it, and its reports travel through the
// bridge, so that no other document (one the page navigated to, a window it opened, a
// frame) can move the controls. The report travels as text so that the host reads plain
// numbers, never script objects.
// Runs before the page's own scripts: notes each element given a shadow root, so that the
// layout knows the hosts of closed roots too, whose trees script cannot see into.
constexpr const char* kShadowHostScript = R"JS((function () {
  if (window !== window.top) return;
  const hosts = new WeakSet();
  const attach = Element.prototype.attachShadow;
  Object.defineProperty(Element.prototype, 'attachShadow', {
    configurable: true, writable: true,
    value: function attachShadow(init) {
      const root = attach.call(this, init);
      hosts.add(this);
      return root;
    }});
  Object.defineProperty(window, '__kvxShadowHost', {value: (e) => hosts.has(e)});
})();)JS";

// Stops at once in a document without the bridge function. adopt() offers new OBJECTs to the host
// and binds those it made controls for to their numbers; place() reports the bound ones as "number
// box visible covered..." joined by semicolons, and sends the text only when it differs from the
// last. soon() folds scrolls, resizes and mutations into one report a frame, while watch() follows
// running animations. ParseLayoutReport must keep to the same field order, and kMaxCovered here
// must not exceed its kMaxCoveredParts, or a whole report is refused.
constexpr const char* kLayoutScript = R"JS((function () {
  if (window !== window.top || typeof __kvxMember !== 'function') return;
  const bridge = __kvxMember;
  const kClassId = 'clsid:eb4c1a34-9488-42ec-8ed4-a74f221762d1';
  const kType = 'application/x-korvex-object';
  const post = (name, text) => {
    const h = window.webkit && window.webkit.messageHandlers[name];
    if (h) h.postMessage(String(text));
  };
  for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
    const original = console[level];
    console[level] = function (...args) {
      try { post('kvxConsole', args.map(String).join(' ')); } catch (e) {}
      return original.apply(console, args);
    };
  }
  window.addEventListener('error', (e) => post('kvxConsole', e.message));
  const controls = () => Array.from(document.getElementsByTagName('object')).filter((o) =>
    (o.getAttribute('classid') || '').toLowerCase() === kClassId ||
    (o.getAttribute('type') || '').toLowerCase() === kType);
  // Each control OBJECT of this document is bound to the control of its number: reports,
  // members and events follow the element wherever script moves it. An element that leaves
  // the document (removed, or moved into a frame's document) is no longer reported and its
  // control goes; one that enters it (parsed, made by script, written as markup, cloned or
  // put back) gets a control of its own, as long as the host makes one.
  const bound = [];
  const numberOf = new Map();  // bound OBJECT -> its number
  const inDocument = (o) => o.isConnected && o.ownerDocument === document;
  // WIDTH and HEIGHT as CSS lengths: a number is pixels, a percentage stays one.
  const lengthOf = (o, name) => {
    const m = /^\s*(\d+(?:\.\d+)?)\s*(%|px)?\s*$/i.exec(o.getAttribute(name) || '');
    return m && parseFloat(m[1]) > 0 ? m[1] + (m[2] === '%' ? '%' : 'px') : '';
  };
  const written = new WeakMap();  // OBJECT -> the sizes this script set in its style
  const size = (o) => {
    const mine = written.get(o) || {};
    for (const name of ['width', 'height']) {
      const want = lengthOf(o, name), now = o.style[name];
      // A size the page set in the OBJECT's own style is the page's.
      if (!want || (now !== '' && now !== mine[name])) continue;
      if (now !== want) o.style[name] = want;
      mine[name] = want;
    }
    written.set(o, mine);
    if (o.style.display === '' && getComputedStyle(o).display === 'inline')
      o.style.display = 'inline-block';
  };
  let last = '';
  // The part of an element's box inside r: [x, y, w, h], empty as zero size.
  const intersect = (r, x, y, w, h) => {
    const left = Math.max(r[0], x), top = Math.max(r[1], y);
    const right = Math.min(r[0] + r[2], x + w), bottom = Math.min(r[1] + r[3], y + h);
    return right > left && bottom > top ? [left, top, right - left, bottom - top] : [0, 0, 0, 0];
  };
  // An element's box in the view's pixels. Under CSS zoom the engine gives a box's place in
  // the document divided by the element's zoom (its own and its ancestors') but less the
  // view's scroll undivided: the scroll comes back out before the zoom is multiplied back.
  const zoomOf = (e) => {
    let z = 1;
    for (; e && e.nodeType === 1; e = e.parentElement) {
      const v = parseFloat(getComputedStyle(e).zoom);
      if (v > 0) z *= v;
    }
    return z;
  };
  const boxOf = (e) => {
    const r = e.getBoundingClientRect(), z = zoomOf(e);
    const x = z === 1 ? 0 : window.scrollX, y = z === 1 ? 0 : window.scrollY;
    return {left: (r.left + x) * z - x, top: (r.top + y) * z - y,
            right: (r.right + x) * z - x, bottom: (r.bottom + y) * z - y, z: z};
  };
  // The element's parent in the tree the engine renders: through slots and shadow roots.
  const flatParent = (e) => {
    if (e.assignedSlot) return e.assignedSlot;
    const p = e.parentNode;
    if (p && p.nodeType === Node.DOCUMENT_FRAGMENT_NODE && p.host) return p.host;
    return e.parentElement;
  };
  const flatContains = (a, e) => {
    for (; e; e = flatParent(e)) {
      if (e === a) return true;
    }
    return false;
  };
  // A length of a basic shape in CSS pixels: pixels, or a percentage of `whole`.
  const lengthIn = (t, whole) => {
    const m = /^(-?[\d.]+(?:e[-+]?\d+)?)(px|%)?$/i.exec(t || '0');
    if (!m) return 0;
    const n = parseFloat(m[1]);
    return m[2] === '%' ? n * whole / 100 : n;
  };
  const positionIn = (words, w, h) => {
    const keys = {left: '0%', top: '0%', center: '50%', right: '100%', bottom: '100%'};
    let x = '50%', y = '50%';
    const t = words.map((v) => keys[v] || v);
    if (t.length >= 2) {
      [x, y] = words[0] === 'top' || words[0] === 'bottom' ? [t[1], t[0]] : [t[0], t[1]];
    } else if (t.length === 1) {
      if (words[0] === 'top' || words[0] === 'bottom') y = t[0]; else x = t[0];
    }
    return [lengthIn(x, w), lengthIn(y, h)];
  };
  // What an element's clip-path leaves of the view, as a rectangle and the parts of it to
  // cut: inset() exactly; circle() and ellipse() as their bounds less bands at the curve,
  // never showing outside it; other shapes by their bounds.
  const kBands = 8;
  const clipOf = (e, cs, cuts) => {
    const cp = cs.clipPath;
    if (!cp || cp === 'none') return null;
    const r = boxOf(e), z = r.z;
    const w = (r.right - r.left) / z, h = (r.bottom - r.top) / z;
    const m = /^(inset|circle|ellipse|polygon)\((.*)\)/.exec(cp);
    if (!m) return [r.left, r.top, r.right - r.left, r.bottom - r.top];
    const [shape, body] = [m[1], m[2].replace(/\bround\b.*$/, '')];
    const at = body.indexOf(' at ') >= 0 ? body.split(' at ') : [body, ''];
    const words = at[0].trim().split(/\s+/).filter((v) => v);
    const place = at[1].trim().split(/\s+/).filter((v) => v);
    if (shape === 'inset') {
      const v = words.map((t, i) => lengthIn(t, i % 2 ? w : h));
      const [t, rt, b, l] = [v[0] || 0, v[1] ?? v[0] ?? 0, v[2] ?? v[0] ?? 0,
                             v[3] ?? v[1] ?? v[0] ?? 0];
      return [r.left + l * z, r.top + t * z, Math.max(0, w - l - rt) * z,
              Math.max(0, h - t - b) * z];
    }
    if (shape === 'polygon') {
      const xs = [], ys = [];
      for (const pair of body.replace(/^\s*(nonzero|evenodd)\s*,/, '').split(',')) {
        const [x, y] = pair.trim().split(/\s+/);
        xs.push(lengthIn(x, w));
        ys.push(lengthIn(y, h));
      }
      if (!xs.length) return [r.left, r.top, 0, 0];
      const x0 = Math.min(...xs), y0 = Math.min(...ys);
      return [r.left + x0 * z, r.top + y0 * z, (Math.max(...xs) - x0) * z,
              (Math.max(...ys) - y0) * z];
    }
    const [cx, cy] = positionIn(place, w, h);
    const radius = (t, side, c) => t === 'farthest-side' ? Math.max(c, side - c) :
        !t || t === 'closest-side' ? Math.min(c, side - c) : lengthIn(t, side);
    let rx, ry;
    if (shape === 'circle') {
      const t = words[0];
      rx = ry = t === 'farthest-side' ? Math.max(cx, w - cx, cy, h - cy) :
          !t || t === 'closest-side' ? Math.min(cx, w - cx, cy, h - cy) :
          lengthIn(t, Math.hypot(w, h) / Math.SQRT2);
    } else {
      rx = radius(words[0], w, cx);
      ry = radius(words[1], h, cy);
    }
    if (!(rx > 0 && ry > 0)) return [r.left, r.top, 0, 0];
    // Bands across the curve, each keeping only what the curve holds along all of it.
    const left = r.left + (cx - rx) * z, top = r.top + (cy - ry) * z;
    const bandH = 2 * ry / (2 * kBands);
    for (let i = 0; i < 2 * kBands; ++i) {
      const y0 = i * bandH, y1 = y0 + bandH;
      const dy = Math.max(Math.abs(y0 - ry), Math.abs(y1 - ry));
      const half = dy >= ry ? 0 : rx * Math.sqrt(1 - (dy / ry) * (dy / ry));
      const side = (rx - half) * z;
      const y = Math.floor(top + y0 * z), yh = Math.ceil(top + y1 * z) - y;
      if (side > 0) {
        cuts.push([Math.floor(left), y, Math.ceil(side), yh]);
        cuts.push([Math.floor(left + 2 * rx * z - side), y, Math.ceil(side) + 1, yh]);
      }
    }
    return [left, top, 2 * rx * z, 2 * ry * z];
  };
  // Whether a shadow tree takes part in where the OBJECT shows: it lies in one, or an
  // element holding it hosts one, whose slots place and clip it. A closed root hides its
  // slots from script; the hosts are known from when their roots were made.
  const shadowHost = typeof window.__kvxShadowHost === 'function' ?
      window.__kvxShadowHost : () => false;
  const inShadow = (o) => {
    for (let e = o; e; e = e.parentElement) {
      const p = e.parentNode;
      if (p && p.nodeType === Node.DOCUMENT_FRAGMENT_NODE) return true;
      if (p && p.nodeType === Node.ELEMENT_NODE && (p.shadowRoot || shadowHost(p))) return true;
    }
    return false;
  };
  // The engine's hit testing finds the OBJECT at a point wherever nothing clips it away,
  // covered or not, whatever shadow trees it is slotted through (pixel (x, y), at its
  // middle).
  const hitShows = (o, x, y) => {
    const root = o.getRootNode();
    return (root.elementsFromPoint ? root : document).elementsFromPoint(x + 0.5, y + 0.5)
        .includes(o);
  };
  // Where the engine shows the OBJECT within v, the part its ancestors as script sees them
  // leave: from a point where it shows, each edge is found by halving along the lines
  // through that point (clips cut rectangles). Empty when it shows at none of a few points.
  const kProbes = 4;
  const hitPart = (o, v) => {
    let at = null;
    for (let j = 0; j < kProbes && !at; ++j) {
      for (let i = 0; i < kProbes && !at; ++i) {
        const x = v[0] + Math.floor((2 * i + 1) * v[2] / (2 * kProbes));
        const y = v[1] + Math.floor((2 * j + 1) * v[3] / (2 * kProbes));
        if (hitShows(o, x, y)) at = [x, y];
      }
    }
    if (!at) return [0, 0, 0, 0];
    // The last pixel from `shows` towards `beyond` (where it is known not to show).
    const edge = (shows, beyond, test) => {
      while (Math.abs(beyond - shows) > 1) {
        const mid = Math.trunc((shows + beyond) / 2);
        if (test(mid)) shows = mid; else beyond = mid;
      }
      return shows;
    };
    const row = (x) => hitShows(o, x, at[1]), column = (y) => hitShows(o, at[0], y);
    const left = edge(at[0], v[0] - 1, row), right = edge(at[0], v[0] + v[2], row);
    const top = edge(at[1], v[1] - 1, column), bottom = edge(at[1], v[1] + v[3], column);
    return [left, top, right - left + 1, bottom - top + 1];
  };
  // What of the box the page shows: nothing when the engine does not render it visibly
  // (display, visibility, opacity, content-visibility, anywhere up its flat tree); else
  // the viewport, every ancestor that clips its overflow and every clip-path on the way
  // (through shadow roots and slots). Parts a clip-path's curve leaves out go into cuts.
  const visiblePart = (o, box, cuts) => {
    const shown = o.checkVisibility ?
        o.checkVisibility({visibilityProperty: true, opacityProperty: true,
                           contentVisibilityAuto: false}) :
        getComputedStyle(o).visibility === 'visible';
    if (!shown) return [0, 0, 0, 0];
    let v = intersect(box, 0, 0, window.innerWidth, window.innerHeight);
    for (let e = o; e && v[2] && e !== document.documentElement; e = flatParent(e)) {
      const cs = getComputedStyle(e);
      const clip = clipOf(e, cs, cuts);
      if (clip) {
        v = intersect(v, Math.ceil(clip[0]), Math.ceil(clip[1]),
                      Math.floor(clip[0] + clip[2]) - Math.ceil(clip[0]),
                      Math.floor(clip[1] + clip[3]) - Math.ceil(clip[1]));
      }
      if (e === o || cs.display === 'contents') continue;
      if (cs.overflowX === 'visible' && cs.overflowY === 'visible') continue;
      const r = boxOf(e);
      v = intersect(v, Math.round(r.left + e.clientLeft * r.z),
                    Math.round(r.top + e.clientTop * r.z), Math.round(e.clientWidth * r.z),
                    Math.round(e.clientHeight * r.z));
    }
    // Through shadow trees the engine decides: script may not see their boxes (a closed
    // root's slots). An OBJECT the engine does not hit test keeps what script sees.
    if (v[2] && inShadow(o) && getComputedStyle(o).pointerEvents !== 'none') v = hitPart(o, v);
    return v;
  };
  // The elements that may paint over an OBJECT: positioned or transformed ones, which are
  // painted after the flow. Found once by a walk of the document, then kept up to date from
  // the mutation records: an element added, or whose style or class changed, is looked at
  // with what it holds; text changes cost nothing. Style changes no record shows (media
  // queries, :hover rules) are seen when the window resizes or the next record comes.
  const overlaid = new Set();
  let overlaysKnown = false;
  const lookAt = (root, alone) => {
    if (root.nodeType !== Node.ELEMENT_NODE) return;
    const all = alone ? [root] : [root, ...root.getElementsByTagName('*')];
    for (const e of all) {
      const cs = getComputedStyle(e);
      if (cs.position === 'static' && cs.transform === 'none') overlaid.delete(e);
      else overlaid.add(e);
    }
  };
  const noteChanges = (records) => {
    if (!overlaysKnown) return;
    for (const r of records) {
      // An element's own style places it alone (position and transform are not inherited);
      // a class or another attribute may restyle all it holds.
      if (r.type === 'attributes') lookAt(r.target, r.attributeName === 'style');
      if (r.type === 'childList') r.addedNodes.forEach((n) => lookAt(n, false));
    }
  };
  const overlays = () => {
    if (!overlaysKnown && document.body) {
      lookAt(document.body, false);
      overlaid.delete(document.body);
      overlaysKnown = true;
    }
    const found = [];
    for (const e of overlaid) {
      if (!e.isConnected) {
        overlaid.delete(e);
        continue;
      }
      const cs = getComputedStyle(e);
      if (cs.display === 'none' || cs.visibility === 'hidden') continue;
      found.push(e);
    }
    return found;
  };
  // Whether e paints over o where both are: the engine's own order where it hit tests e;
  // otherwise (pointer-events:none) e paints over when it comes later or stacks higher.
  const paintsOver = (e, o, at) => {
    const root = o.getRootNode();
    const stack = (root.elementsFromPoint ? root : document)
        .elementsFromPoint(at[0] + at[2] / 2, at[1] + at[3] / 2);
    const ie = stack.indexOf(e), io = stack.indexOf(o);
    if (ie >= 0 && io >= 0) return ie < io;
    if (ie >= 0) return true;  // o is hidden there: by e or by what e holds
    const z = (x) => parseInt(getComputedStyle(x).zIndex, 10) || 0;
    if (z(e) !== z(o)) return z(e) > z(o);
    return (o.compareDocumentPosition(e) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
  };
  // The parts of the visible part that elements above it cover, each cut out whole so that
  // it keeps its own input. Bounded: past the most a report names, the rest are cut as one.
  const coveringParts = (o, v, candidates, cut) => {
    if (!v[2]) return [];
    // Cuts of the OBJECT's own clip-path curves, within what shows.
    for (let i = 0; i < cut.length; ++i) cut[i] = intersect(v, ...cut[i]);
    cut = cut.filter((c) => c[2]);
    for (const e of candidates) {
      if (e === o || flatContains(o, e) || flatContains(e, o)) continue;
      const r = boxOf(e);
      const c = intersect(v, Math.floor(r.left), Math.floor(r.top),
                          Math.ceil(r.right) - Math.floor(r.left),
                          Math.ceil(r.bottom) - Math.floor(r.top));
      if (c[2] && paintsOver(e, o, c)) cut.push(c);
    }
    while (cut.length > kMaxCovered) {
      const a = cut.pop(), b = cut.pop();
      const left = Math.min(a[0], b[0]), top = Math.min(a[1], b[1]);
      cut.push([left, top, Math.max(a[0] + a[2], b[0] + b[2]) - left,
                Math.max(a[1] + a[3], b[1] + b[3]) - top]);
    }
    return cut.flat();
  };
  const kMaxCovered = 64;
  // The report first, so that the host closes the controls of OBJECTs that left before it
  // makes those of OBJECTs that entered; then the new ones' places.
  const report = () => {
    place();
    if (adopt()) place();
    // Script animations send no event: their targets are found here.
    for (const a of document.getAnimations()) {
      const e = a.playState === 'running' && a.effect && a.effect.target;
      if (e && e.nodeType === Node.ELEMENT_NODE) animated.add(e);
    }
    watch();
  };
  // What an animation may move a control by, as of the last report: each control's element
  // and its ancestors in the flat tree (their transforms, positions, clips and visibility
  // move or cut it), and the parts of the view the controls show (a box animated there may
  // cover them).
  let lineage = new Set();
  let shownParts = [];
  const place = () => {
    const parts = [];
    let candidates = null;
    const nextLineage = new Set(), nextShown = [];
    bound.forEach((o, tag) => {
      if (!o) return;
      if (!inDocument(o)) {
        // Gone from the document: its control goes, and the element may come back as new.
        // OBJECTs refused for want of room are offered again.
        bound[tag] = null;
        numberOf.delete(o);
        offered.delete(o);
        for (const r of refused) offered.delete(r);
        refused.clear();
        return;
      }
      size(o);
      const r = boxOf(o);
      const box = [Math.round(r.left), Math.round(r.top), Math.round(r.right - r.left),
                   Math.round(r.bottom - r.top)];
      const cuts = [];
      const v = visiblePart(o, box, cuts);
      for (let e = o; e && !nextLineage.has(e); e = flatParent(e)) nextLineage.add(e);
      if (v[2]) nextShown.push(v);
      if (v[2] && !candidates) candidates = overlays();
      parts.push([tag].concat(box, v, coveringParts(o, v, candidates || [], cuts)).join(' '));
    });
    lineage = nextLineage;
    shownParts = nextShown;
    const text = parts.join(';');
    if (text !== last) {
      last = text;
      bridge(5, 0, '', [text]);
    }
  };
  // At most one report per frame, whatever asked for it.
  let queued = false;
  const soon = () => {
    if (queued) return;
    queued = true;
    requestAnimationFrame(() => { queued = false; report(); });
  };

  // The members of each control, through the web-process extension's __kvxMember, which
  // answers "v" and JSON or "e" and the error's text.
  const ask = (op, i, name, args) => {
    const r = bridge(op, i, name, args);
    if (r[0] === 'e') throw new Error(r.slice(1));
    // A value without a JSON form (a float that is not finite) arrives as its text.
    try { return JSON.parse(r.slice(1)); } catch (e) { return r.slice(1); }
  };
  // The control OBJECTs this document holds, as the engine parsed it (never a NOSCRIPT's
  // fallback), with their attributes and PARAMs: the host makes their controls from this
  // and answers each one's members. A line per OBJECT, every field %XX-escaped.
  const field = (t) => encodeURIComponent(String(t).replace(/[\uD800-\uDFFF]/gu, '\uFFFD'));
  const paramsOf = (o) => {
    const out = [];
    // Not the PARAMs of an OBJECT nested in this one.
    const walk = document.createTreeWalker(o, NodeFilter.SHOW_ELEMENT, (e) =>
      e.localName === 'object' ? NodeFilter.FILTER_REJECT :
      e.localName === 'param' ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP);
    for (let p = walk.nextNode(); p && out.length < 2 * kMaxParams; p = walk.nextNode()) {
      const name = p.getAttribute('name');
      if (name !== null) out.push(name, p.getAttribute('value') || '');
    }
    return out;
  };
  const kMaxControls = 64, kMaxParams = 256, kMaxReport = 60000;
  // Asks the host for controls for the OBJECTs of this document that have none, and binds
  // each one it made (in order, up to its bound) to its number. The host answers with the
  // members of all its controls, the new ones last.
  let known = 0;  // the controls the host has made
  let listed = false;  // the host has heard of this document's OBJECTs
  const offered = new WeakSet();  // OBJECTs offered while in the document, bound or refused
  const refused = new Set();      // offered, but the host had no room
  // Whether it bound any.
  const adopt = () => {
    const fresh = controls().filter((o) => !offered.has(o)).slice(0, kMaxControls);
    if (!fresh.length && listed) return false;
    listed = true;
    const lines = [];
    let reportSize = 0;
    for (const o of fresh) {
      const line = [o.getAttribute('id') || '', o.getAttribute('width') || '',
                    o.getAttribute('height') || ''].concat(paramsOf(o)).map(field).join(' ');
      // Whole lines only, within what one message to the host may carry.
      if (reportSize + line.length + 1 > kMaxReport) break;
      reportSize += line.length + 1;
      lines.push(line);
    }
    for (const o of fresh.slice(0, lines.length)) offered.add(o);
    let all = [];
    try { all = ask(0, 0, '', [lines.join('\n')]); } catch (e) { return false; }
    const first = known;
    known = Math.max(known, all.length);
    const made = Math.max(0, Math.min(lines.length, all.length - first));
    for (const o of fresh.slice(made, lines.length)) refused.add(o);
    fresh.slice(0, made).forEach((o, k) => {
      const i = first + k;
      bound[i] = o;
      numberOf.set(o, i);
      for (const m of all[i] || []) {
        if (m.method) {
          Object.defineProperty(o, m.name, {configurable: true,
              value: (...args) => ask(3, i, m.name, args)});
        } else {
          Object.defineProperty(o, m.name, {configurable: true,
              get: () => ask(1, i, m.name, []),
              set: (v) => { if (!m.put) throw new TypeError(m.name + ' is read-only');
                            ask(2, i, m.name, [v]); }});
        }
      }
    });
    return made > 0;
  };
  // Animations and transitions move boxes without a DOM change. Their elements are known
  // from the engine's events (and each report); while any runs, each frame looks at them
  // alone and reports only when one can move a control: one of a control's lineage, or one
  // whose box (or a positioned box it holds) meets, or has just left, a part the controls
  // show. Any other animation costs a box read a frame, whatever the page holds.
  const animated = new Set();
  const covering = new Set();  // animated elements over a shown part at the last frame
  const running = (e) => e.getAnimations().some((a) => a.playState === 'running');
  const meets = (e) => {
    const boxes = [e];
    if (e.firstElementChild) {
      for (const x of overlaid) {
        if (x !== e && e.contains(x)) boxes.push(x);
      }
    }
    return boxes.some((b) => {
      const r = boxOf(b);
      const left = Math.floor(r.left), top = Math.floor(r.top);
      return shownParts.some((v) => intersect(v, left, top, Math.ceil(r.right) - left,
                                              Math.ceil(r.bottom) - top)[2] > 0);
    });
  };
  let watching = false;
  const watch = () => {
    if (watching || !animated.size) return;
    watching = true;
    requestAnimationFrame(() => {
      watching = false;
      let moves = false;
      for (const e of animated) {
        const on = e.isConnected && running(e);
        if (lineage.has(e)) {
          moves = true;
        } else {
          const over = on && meets(e);
          if (over || covering.has(e)) moves = true;
          if (over) covering.add(e); else covering.delete(e);
        }
        if (!on) animated.delete(e);
      }
      // The report looks for the targets again and watches on while any runs.
      if (moves) report(); else watch();
    });
  };
  // An ending one is looked at once more, for where it left its boxes.
  const animates = (event) => {
    const e = event.target;
    if (!e || e.nodeType !== Node.ELEMENT_NODE) return;
    animated.add(e);
    watch();
  };
  for (const name of ['transitionrun', 'transitionend', 'transitioncancel', 'animationstart',
                      'animationend', 'animationcancel'])
    window.addEventListener(name, animates, true);
  window.addEventListener('scroll', soon, true);
  window.addEventListener('resize', () => { overlaysKnown = false; overlaid.clear(); soon(); });
  window.addEventListener('load', soon);
  new ResizeObserver(soon).observe(document.documentElement);
  new MutationObserver((records) => { noteChanges(records); soon(); })
      .observe(document.documentElement,
               {childList: true, subtree: true, attributes: true, characterData: true});
  report();

  // An event of the control of number i: its <script for event> handlers, then ID_Name, then
  // a DOM event with the arguments as detail.
  const run = (o, f, args) => {
    try { f.apply(o, args); } catch (e) { console.error(String(e)); }
  };
  window.__kvxFire = (i, name, args) => {
    const o = bound[i];
    if (!o || !inDocument(o)) return;
    const id = o.id;
    const lower = name.toLowerCase();
    if (id) {
      for (const s of Array.from(document.getElementsByTagName('script'))) {
        if (s.getAttribute('for') !== id) continue;
        const m = /^\s*([A-Za-z_$][\w$]*)\s*(?:\(([^)]*)\))?\s*$/.exec(
            s.getAttribute('event') || '');
        if (!m || m[1].toLowerCase() !== lower) continue;
        const params = (m[2] || '').split(',').map((p) => p.trim()).filter((p) => p);
        let handler;
        try { handler = new Function(...params, s.text); } catch (e) {
          console.error(String(e));
          continue;
        }
        run(o, handler, args);
      }
      const f = window[id + '_' + name];
      if (typeof f === 'function') run(o, f, args);
    }
    o.dispatchEvent(new CustomEvent(name, {detail: args}));
  };
})();)JS";

// Evaluates expr in the page's global scope and waits for its promise, if it gives one;
// answers after two frames, so that the layout reports the expression caused (a scroll, a
// resize) reach the host before the answer does.
constexpr const char* kEvaluateBody = R"JS(
  const result = await (0, eval)(expr);
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  return result;
)JS";

// The most objects one layout report may name; a report with more is dropped as a whole.
constexpr size_t kMaxObjects = 4096;

// The text of a script message, or empty when the script posted something that is not a string.
std::string MessageText(WebKitJavascriptResult* result) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return {};
  char* text = jsc_value_to_string(value);
  std::string out = text ? text : "";
  // The converted string is the caller's to free, whereas the JSCValue belongs to the result and
  // is not released here.
  g_free(text);
  return out;
}

// The one implementation of PageView. Its state moves one way: the first commit sets committed_,
// the next one sets gone_, and neither is ever cleared, so a page that comes back to its first
// address does not get its controls back. loaded_ likewise stays set, while navigating_ goes on
// and off with later loads. The signal handlers and the member handler hold a raw pointer to this
// object, which is why the destructor disconnects the signals before it takes anything down.
class GtkPageView final : public PageView {
 public:
  // The shared server is fetched in the initializer, before any web view exists here, so that its
  // extension settings are ready when WebKit starts the web process. The body then builds the
  // view, registers its page, connects the signals and loads last, so that nothing the page does
  // goes unheard.
  GtkPageView(const std::string& title, const std::string& url, const std::string& html,
              int32_t width, int32_t height)
      : server_(SharedMemberServer()) {
    top_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(top_), title.c_str());
    title_ = title;
    // GTK wants a positive size: a width of 0 or less becomes 1, and a huge one stops at 16384.
    gtk_window_set_default_size(GTK_WINDOW(top_), std::clamp(width, 1, 16384),
                                std::clamp(height, 1, 16384));
    // Closing is only noted here, for the owner to see through Closed().
    g_signal_connect(top_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                       static_cast<GtkPageView*>(self)->closed_ = true;
                       return TRUE;  // the owner closes its controls first, then the window
                     }),
                     this);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Injected at document start, because a shadow root made before the wrapper is in place would
    // not be noted, and the layout script could not learn of a closed one later.
    WebKitUserScript* hosts =
        webkit_user_script_new(kShadowHostScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    // The manager takes its own reference, so ours is dropped at once.
    webkit_user_content_manager_add_script(content, hosts);
    webkit_user_script_unref(hosts);
    // Injected at document end, when the markup is parsed and its OBJECT elements can be found.
    // The top-frame setting keeps both scripts out of the page's own frames.
    WebKitUserScript* script = webkit_user_script_new(
        kLayoutScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // The name must be the one the script posts to, and the one in the signal's detail below.
    // Console lines alone use this channel; layout reports and member calls go through the bridge.
    webkit_user_content_manager_register_script_message_handler(content, "kvxConsole");
    g_signal_connect(content, "script-message-received::kvxConsole",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result,
                                    gpointer self) {
                       auto* view = static_cast<GtkPageView*>(self);
                       // Lines that arrive before a console handler is set are dropped.
                       if (view->console_) view->console_(MessageText(result));
                     }),
                     this);
    view_ = webkit_web_view_new_with_user_content_manager(content);
    // The view holds its own reference to the manager. content_ is therefore a borrowed pointer,
    // good for as long as view_ lives.
    g_object_unref(content);
    content_ = content;
    // The page's id exists only once the view does, and the page must be registered before
    // anything loads, since the rule grants the bridge to the first document that asks for it. The
    // call without a handler would fail, so one is set straight away.
    members_ =
        std::make_unique<MemberPage>(&server_, webkit_web_view_get_page_id(WEBKIT_WEB_VIEW(view_)),
                                     DocumentRule::kFirstDocument);
    members_->SetHandler([this](const MemberRequest& request) {
      // Layout reports are taken here and never reach the owner's member handler. The script waits
      // for an answer, so it gets JSON null whether or not the report could be used.
      if (request.op == MemberOp::kLayout) {
        if (request.args.size() == 1 && request.args[0]) OnLayout(*request.args[0]);
        return MemberAnswer{true, "null"};
      }
      // Until the owner sets a handler, a member request fails and the page's script gets the text
      // as an error.
      if (!member_handler_) return MemberAnswer{false, "no control"};
      // A copy: the owner may replace its handler during the call.
      const auto handler = member_handler_;
      return handler(request);
    });
    // Controls navigate through window.open: a named or new window opens beside the page.
    webkit_settings_set_javascript_can_open_windows_automatically(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view_)), TRUE);
    // WebKit shows the new page in the view returned here, which must be related to the one that
    // asked. The popup's page is not registered with the member server, so the bridge refuses it.
    g_signal_connect(view_, "create",
                     G_CALLBACK(+[](WebKitWebView* related, WebKitNavigationAction*,
                                    gpointer self) -> GtkWidget* {
                       GtkWidget* view = webkit_web_view_new_with_related_view(related);
                       GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
                       gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
                       gtk_container_add(GTK_CONTAINER(window), view);
                       gtk_widget_show_all(window);
                       // Kept so that the destructor can destroy the windows the page opened
                       // together with the page.
                       static_cast<GtkPageView*>(self)->popups_.push_back(window);
                       return view;
                     }),
                     this);
    // A load passes through started, committed and finished. Evaluations are given up when a later
    // load starts; the bridge is withdrawn only when it commits, because a load that has merely
    // started may still fail and leave the old document in place.
    g_signal_connect(view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                       auto* page = static_cast<GtkPageView*>(self);
                       if (event == WEBKIT_LOAD_FINISHED) {
                         // The page's document has run the layout script: no later
                         // document nor window the page opens gets it.
                         if (!page->loaded_)
                           webkit_user_content_manager_remove_all_scripts(page->content_);
                         page->loaded_ = true;
                         page->navigating_ = false;
                       }
                       // The page's own first load is not a navigation: loaded_ is still false
                       // when it starts.
                       if (event == WEBKIT_LOAD_STARTED && page->loaded_) {
                         page->navigating_ = true;
                         page->OnNavigated();
                       }
                       if (event == WEBKIT_LOAD_COMMITTED) page->OnCommitted();
                     }),
                     this);
    // The window shows the page's title, as a browser's does.
    g_signal_connect(view_, "notify::title",
                     G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer self) {
                       auto* page = static_cast<GtkPageView*>(self);
                       const gchar* title = webkit_web_view_get_title(view);
                       // A page without a title, or with an empty one, gets the title the window
                       // was opened with.
                       gtk_window_set_title(GTK_WINDOW(page->top_),
                                            title && *title ? title : page->title_.c_str());
                     }),
                     this);
    // A failed load counts as loaded too, so that an owner waiting for Loaded() does not wait
    // forever. Returning FALSE leaves WebKit to show its own error page.
    g_signal_connect(view_, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*,
                                    gpointer self) {
                       static_cast<GtkPageView*>(self)->loaded_ = true;
                       static_cast<GtkPageView*>(self)->navigating_ = false;
                       return FALSE;
                     }),
                     this);
    // The container takes over the view's floating reference, so destroying top_ destroys the view
    // as well. Showing them realizes the view, which gives AddSocket a window to build in.
    gtk_container_add(GTK_CONTAINER(top_), view_);
    gtk_widget_show_all(top_);
    // The page's window takes the keyboard, as a window manager gives it a new window.
    gtk_window_present(GTK_WINDOW(top_));
    // Given markup is shown with url as its base address, so relative links in it resolve against
    // url; without markup, url itself is loaded.
    if (html.empty()) {
      webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), url.c_str());
    } else {
      webkit_web_view_load_html(WEBKIT_WEB_VIEW(view_), html.c_str(), url.c_str());
    }
  }

  // Signals go first, since tearing down the widgets could otherwise call back into a
  // half-destroyed object, and content_ goes before the view that keeps it alive. The sockets are
  // destroyed before the window they are children of. members_ is released after this body and
  // takes the page off the server.
  ~GtkPageView() override {
    g_signal_handlers_disconnect_by_data(content_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    // WebKit still finishes these calls later. With no view to go to, they free themselves and
    // their done is not called.
    for (Pending* p : pending_) p->view = nullptr;
    for (GtkWidget* window : popups_) gtk_widget_destroy(window);
    for (const auto& [id, socket] : sockets_) gdk_window_destroy(socket);
    gtk_widget_destroy(top_);
  }

  // Makes the window a control will live in and returns its X11 id, or 0 when it cannot be made.
  // The window stays hidden until PlaceSocket is first called with a part to show.
  uint64_t AddSocket() override {
    // A bare native window in the view's own, offered as a plain parent: the control's
    // window is an X11 window of its own in it, placed by the control, as in a browser.
    // Nothing but the view lies under it, so that where its shape cuts it the page shows
    // and takes the input. (A plug of this process in a socket of this process would
    // become a widget of our window instead, painted only in our window's frames.)
    GdkWindow* parent = gtk_widget_get_window(view_);
    // The view has no window until it is realized.
    if (!parent) return 0;
    GdkWindowAttr attributes{};
    attributes.window_type = GDK_WINDOW_CHILD;
    attributes.wclass = GDK_INPUT_OUTPUT;
    // A placeholder size, since neither width nor height may be zero in X11; PlaceSocket sets the
    // real one.
    attributes.width = 1;
    attributes.height = 1;
    // Takes the parent's visual, so that both windows have the same pixel format. The flag passed
    // to gdk_window_new is what makes GDK read this attribute.
    attributes.visual = gdk_window_get_visual(parent);
    // Hidden until the page says where it goes.
    GdkWindow* window = gdk_window_new(parent, &attributes, GDK_WA_VISUAL);
    if (!window) return 0;
    // GDK may keep a child window purely on its own side, with no X11 window behind it. A control
    // needs a real one to be put into, so a window that cannot become native is given up.
    if (!gdk_window_ensure_native(window) || !GDK_IS_X11_WINDOW(window)) {
      gdk_window_destroy(window);
      return 0;
    }
    const Window xid = gdk_x11_window_get_xid(window);
    // The X11 id is the caller's handle, and the map owns the window behind it until RemoveSocket
    // or the destructor.
    sockets_[static_cast<uint64_t>(xid)] = window;
    GdkDisplay* display = gdk_window_get_display(window);
    // Xlib takes property data of format 32 as an array of long, even where long has 64 bits; an
    // int here would make it read past the value.
    const long mark = 1;
    // Marks the window as a plain parent under the property name shared with the window backend.
    XChangeProperty(GDK_DISPLAY_XDISPLAY(display), xid,
                    gdk_x11_get_xatom_by_name_for_display(display, window::kPlainParentProperty),
                    XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&mark),
                    1);
    // Xlib queues its requests, so they are sent now: the window and its mark should be on their
    // way to the X server before the caller uses the id.
    gdk_display_flush(display);
    return static_cast<uint64_t>(xid);
  }

  // An unknown id is ignored, so removing a socket twice does nothing.
  void RemoveSocket(uint64_t id) override {
    const auto it = sockets_.find(id);
    if (it == sockets_.end()) return;
    // Destroyed with everything in it: nothing of a closed control stays over the page to
    // take its input.
    gdk_window_destroy(it->second);
    sockets_.erase(it);
    // Sent at once, so that the control disappears now and not with some later request.
    gdk_display_flush(gdk_display_get_default());
  }

  // Places a socket by one object's report. With the box at (100, 50) sized 200 by 100, the
  // visible part at (100, 50) sized 200 by 80 and a covered part at (150, 60) sized 20 by 20, the
  // region starts as (0, 0) sized 200 by 80 and loses (50, 10) sized 20 by 20. The window still
  // gets the full size of the box, so the control keeps its own layout and only its shape is cut.
  void PlaceSocket(uint64_t id, const ObjectLayout& layout) override {
    const auto it = sockets_.find(id);
    if (it == sockets_.end()) return;
    GdkWindow* window = it->second;
    const ViewRect& box = layout.box;
    // The shown part, in the box's coordinates, less the covered parts.
    const cairo_rectangle_int_t shown{layout.visible.x - box.x, layout.visible.y - box.y,
                                      layout.visible.width, layout.visible.height};
    cairo_region_t* region = cairo_region_create_rectangle(&shown);
    for (const ViewRect& c : layout.covered) {
      const cairo_rectangle_int_t cut{c.x - box.x, c.y - box.y, c.width, c.height};
      cairo_region_subtract_rectangle(region, &cut);
    }
    // Nothing is left to show: the element is scrolled away, hidden, wholly covered or without
    // size. The window is hidden and not destroyed, because a later report may bring it back.
    if (box.width <= 0 || box.height <= 0 || cairo_region_is_empty(region)) {
      cairo_region_destroy(region);
      gdk_window_hide(window);
      return;
    }
    // The view's coordinates, in its parent's window when it has none of its own.
    int32_t x = box.x, y = box.y;
    // Child windows are placed relative to the window they lie in. When that window is not the
    // view's own, the view's offset in it must be added.
    if (!gtk_widget_get_has_window(view_)) {
      GtkAllocation at;
      gtk_widget_get_allocation(view_, &at);
      x += at.x;
      y += at.y;
    }
    // The socket clips the control's window: drawing and input both end at the shape.
    const cairo_rectangle_int_t whole{0, 0, box.width, box.height};
    // A null shape removes any earlier one, so a control that was partly covered becomes whole
    // again once the cover is gone.
    const bool all = cairo_region_contains_rectangle(region, &whole) == CAIRO_REGION_OVERLAP_IN;
    // The shape limits what is drawn and the input shape what takes the pointer; both are set, so
    // that a click in a cut-out part reaches the page beneath.
    gdk_window_shape_combine_region(window, all ? nullptr : region, 0, 0);
    gdk_window_input_shape_combine_region(window, all ? nullptr : region, 0, 0);
    cairo_region_destroy(region);
    gdk_window_move_resize(window, x, y, box.width, box.height);
    // Shown without being raised, so that a fresh report does not change which of two overlapping
    // controls is on top.
    gdk_window_show_unraised(window);
  }

  // Replaces the handler; an empty one turns layout reports off, as OnLayout tests it before the
  // call.
  void SetLayoutHandler(std::function<void(const std::vector<ObjectLayout>&)> handler) override {
    layout_ = std::move(handler);
  }

  void SetMemberHandler(std::function<MemberAnswer(const MemberRequest&)> handler) override {
    member_handler_ = std::move(handler);
  }

  // The handler is called at most once, when a second document commits. One set after that moment
  // is not called.
  void SetDocumentGoneHandler(std::function<void()> handler) override {
    gone_handler_ = std::move(handler);
  }

  // Receives the page's console lines and its uncaught errors, both as plain text.
  void SetConsoleHandler(std::function<void(const std::string&)> handler) override {
    console_ = std::move(handler);
  }

  // Starts an evaluation and returns at once; done gets the value as JSON or the error's text. If
  // the page navigates first, done is called then with navigated set, and if the view is destroyed
  // first, it is not called at all.
  void Evaluate(const std::string& expr, std::function<void(Evaluation)> done) override {
    // Belongs to the callback below, which deletes it whatever happened to the view. pending_ only
    // lists it, so that OnNavigated and the destructor can cut its link to the view.
    auto* pending = new Pending{this, std::move(done)};
    pending_.push_back(pending);
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    // The key becomes a variable in kEvaluateBody. Passed as data and not pasted into the script,
    // the expression needs no quoting.
    g_variant_dict_insert(&arguments, "expr", "s", expr.c_str());
    // A length of -1 means the body ends at its NUL. The null world is the page's own, so the
    // expression sees the page's globals and the functions the layout script put there.
    webkit_web_view_call_async_javascript_function(
        WEBKIT_WEB_VIEW(view_), kEvaluateBody, -1, g_variant_dict_end(&arguments), nullptr,
        nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* pending = static_cast<Pending*>(data);
          Evaluation evaluation;
          GError* error = nullptr;
          // Called even when the view object is gone, because it collects and releases the result
          // of the call.
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, &error);
          if (value) {
            char* json = jsc_value_to_json(value, 0);
            evaluation.ok = true;
            // undefined (and functions) have no JSON: null, as JSON.stringify's callers expect.
            evaluation.text = json ? json : "null";
            g_free(json);
            g_object_unref(value);
          } else {
            // Rejected promises and thrown exceptions end here, with WebKit's message as the text.
            evaluation.text = error && error->message ? error->message : "failed";
          }
          if (error) g_error_free(error);
          // Null after a navigation, when done has already been called, or after the view's
          // destruction.
          if (pending->view) {
            auto& list = pending->view->pending_;
            // Taken off the list before done runs, so that done may start another evaluation, or
            // destroy the view, without this entry being touched again.
            list.erase(std::remove(list.begin(), list.end(), pending), list.end());
            if (pending->done) pending->done(std::move(evaluation));
          }
          delete pending;
        },
        pending);
  }

  // Keeps to the same limits as the constructor. The page learns of the new size through its
  // resize event, which makes the layout script report again.
  void ResizeWindow(int32_t width, int32_t height) override {
    gtk_window_resize(GTK_WINDOW(top_), std::clamp(width, 1, 16384),
                      std::clamp(height, 1, 16384));
  }

  // Copies a part of the view as it appears on the screen, controls and any other windows over it
  // included, because it reads the root window. Pixels are 0xRRGGBB, row by row. False means that
  // the view is not mapped, the rectangle is empty or the screen could not be read.
  bool ReadScreen(const ViewRect& rect, std::vector<uint32_t>* pixels) override {
    int x = 0, y = 0;
    GdkWindow* root = gdk_get_default_root_window();
    if (!ViewOrigin(&x, &y) || !root || rect.width <= 0 || rect.height <= 0) return false;
    // Clipped to the screen: what lies outside it reads as black.
    pixels->assign(static_cast<size_t>(rect.width) * rect.height, 0);
    // The rectangle in screen coordinates, cut to the screen. With the view at x = -10 and a
    // rectangle from 0 that is 100 wide, left is 0 and right is 90; the first 10 columns of the
    // result stay black.
    const int left = std::max(x + rect.x, 0), top = std::max(y + rect.y, 0);
    const int right = std::min(x + rect.x + rect.width, gdk_window_get_width(root));
    const int bottom = std::min(y + rect.y + rect.height, gdk_window_get_height(root));
    // Wholly off the screen: the black picture is the correct answer, not a failure.
    if (right <= left || bottom <= top) return true;
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, left, top, right - left, bottom - top);
    if (!shot) return false;
    // Three or four bytes a pixel; stepping by this count passes over an alpha byte if there is
    // one. Rows may be padded, so they are stepped by the stride.
    const int channels = gdk_pixbuf_get_n_channels(shot);
    const int stride = gdk_pixbuf_get_rowstride(shot);
    const guchar* data = gdk_pixbuf_get_pixels(shot);
    // On a scaled display the picture has the device's pixels: one view pixel is read at
    // the first of its own.
    const int scale = std::max(gdk_pixbuf_get_width(shot) / (right - left), 1);
    for (int row = 0; row < bottom - top; ++row) {
      for (int col = 0; col < right - left; ++col) {
        // At scale 2, view pixel (5, 3) is read from column 10 of device row 6.
        const guchar* p = data + static_cast<size_t>(row) * scale * stride + col * scale * channels;
        (*pixels)[static_cast<size_t>(top - y - rect.y + row) * rect.width +
                  (left - x - rect.x + col)] = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
      }
    }
    g_object_unref(shot);
    return true;
  }

  // Moves the real pointer to a point of the view and, for buttons 1 to 3, presses or releases
  // that button there. Any other button number gives the movement alone. The X server then
  // delivers the events to whatever window lies at that point, as it would for a mouse.
  bool SendPointer(int32_t x, int32_t y, int button, bool down) override {
    int ox = 0, oy = 0;
    GdkDisplay* display = gdk_display_get_default();
    if (!ViewOrigin(&ox, &oy) || !display || !GDK_IS_X11_DISPLAY(display)) return false;
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    int event = 0, error = 0, major = 0, minor = 0;
    // The XTest extension is optional in an X server, and its calls need it.
    if (!XTestQueryExtension(xdisplay, &event, &error, &major, &minor)) return false;
    // The server counts the device's pixels.
    const int scale = gtk_widget_get_scale_factor(view_);
    // With the view at 100, x at 20 and a scale of 2, the pointer goes to 240. Screen -1 means the
    // one the pointer is on; the last argument is a delay, and CurrentTime is 0, so there is none.
    XTestFakeMotionEvent(xdisplay, -1, (ox + x) * scale, (oy + y) * scale, CurrentTime);
    if (button >= 1 && button <= 3) XTestFakeButtonEvent(xdisplay, button, down, CurrentTime);
    XFlush(xdisplay);
    return true;
  }

  // Types one key, pressed and released, into whatever window has the keyboard focus. Letters,
  // digits and the four arrows are known; any other code returns false with nothing sent.
  bool SendKey(uint32_t vk) override {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    KeySym sym = NoSymbol;
    // Letters map to the lower-case symbols, as no Shift is pressed: 'C' is 2 after 'A' and
    // becomes XK_c.
    if (vk >= 'A' && vk <= 'Z') sym = XK_a + (vk - 'A');
    if (vk >= '0' && vk <= '9') sym = XK_0 + (vk - '0');
    // The two ranges run in the same order, left, up, right, down, so 0x26 becomes XK_Up.
    if (vk >= 0x25 && vk <= 0x28) sym = XK_Left + (vk - 0x25);
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    // Zero when the keyboard layout has no key for the symbol.
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(xdisplay, sym);
    if (code == 0) return false;
    XTestFakeKeyEvent(xdisplay, code, True, CurrentTime);
    XTestFakeKeyEvent(xdisplay, code, False, CurrentTime);
    XFlush(xdisplay);
    return true;
  }

  // Also true after a load that failed, and never false again once set.
  bool Loaded() const override { return loaded_; }
  bool Navigating() const override { return navigating_; }
  bool Closed() const override { return closed_; }

 private:
  // One evaluation under way. A null view means that the result is no longer wanted; the object
  // must still live until WebKit ends the call, which holds a pointer to it.
  struct Pending {
    GtkPageView* view;
    std::function<void(Evaluation)> done;
  };

  // Where the view's top-left corner is on the screen.
  bool ViewOrigin(int* x, int* y) const {
    GdkWindow* window = gtk_widget_get_window(view_);
    // Without a mapped window there is no place on the screen to speak of, so ReadScreen and
    // SendPointer fail.
    if (!window || !gtk_widget_get_mapped(view_)) return false;
    GtkAllocation box;
    gtk_widget_get_allocation(view_, &box);
    // The origin is in the root window's coordinates, which is what both callers add their own
    // offsets to.
    gdk_window_get_origin(window, x, y);
    // A widget without a window of its own lies at its allocation in its parent's.
    if (!gtk_widget_get_has_window(view_)) {
      *x += box.x;
      *y += box.y;
    }
    return true;
  }

  // The page is going: what its scripts were still evaluating will give no value.
  void OnNavigated() {
    // The list is emptied before any done runs, so that an evaluation started from inside one
    // joins the new list and is not cancelled by this loop.
    std::vector<Pending*> going;
    going.swap(pending_);
    for (Pending* p : going) {
      p->view = nullptr;  // the call's own end only frees it
      Evaluation evaluation;
      evaluation.text = "navigated";
      // Lets the caller tell a navigation from an expression that failed; ok keeps its default.
      evaluation.navigated = true;
      // Emptied before the call, so that the function and what it captured are released when it
      // returns and not when WebKit ends the call.
      if (p->done) std::exchange(p->done, nullptr)(std::move(evaluation));
    }
  }

  // The main frame shows a new document: the first is the page's own; any later one means
  // the page's document is gone, and with it its controls' bridge and layout.
  void OnCommitted() {
    if (!committed_) {
      committed_ = true;
      return;
    }
    // Third and later documents change nothing: the bridge was withdrawn at the second.
    if (gone_) return;
    gone_ = true;
    // Ended before the owner is told, so that its handler already finds the old document's
    // requests refused.
    members_->EndDocument();
    if (gone_handler_) std::exchange(gone_handler_, nullptr)();
  }

  // An empty report is valid and reaches the handler as an empty list, which tells the owner that
  // the page shows no control any more. One that does not parse is dropped whole, so the controls
  // stay where the last good report put them.
  void OnLayout(const std::string& text) {
    if (gone_) return;  // another document's report: not about the page's controls
    std::vector<ObjectLayout> layouts;
    if (!ParseLayoutReport(text, kMaxObjects, &layouts)) return;
    if (layout_) layout_(layouts);
  }

  // The process's shared server, which lives until exit and so outlasts this view.
  MemberServer& server_;
  std::unique_ptr<MemberPage> members_;
  std::string title_;  // while the page has none
  GtkWidget* top_ = nullptr;
  GtkWidget* view_ = nullptr;
  // Borrowed from view_.
  WebKitUserContentManager* content_ = nullptr;
  std::map<uint64_t, GdkWindow*> sockets_;  // by their X11 id
  std::vector<GtkWidget*> popups_;          // windows the page opened
  // Not owned: the evaluation's callback frees the entries.
  std::vector<Pending*> pending_;
  std::function<void(const std::vector<ObjectLayout>&)> layout_;
  std::function<void(const std::string&)> console_;
  std::function<void()> gone_handler_;
  std::function<MemberAnswer(const MemberRequest&)> member_handler_;
  bool committed_ = false;  // the page's own document committed
  bool gone_ = false;       // and another one since
  // The first load has finished or failed.
  bool loaded_ = false;
  // A later load has started and has neither finished nor failed yet.
  bool navigating_ = false;
  // The user asked to close the window, which is still there.
  bool closed_ = false;
};

}  // namespace

// Reads "number x y width height", the visible rectangle and any covered ones, with objects parted
// by semicolons. "0 10 20 300 150 10 20 300 100 50 30 40 40" has 13 numbers: object 0, its box,
// its visible part and one covered part. One bad object refuses the whole report; out may then
// hold the objects before it, so the caller must not use it.
bool ParseLayoutReport(const std::string& text, size_t max_objects,
                       std::vector<ObjectLayout>* out) {
  out->clear();
  // No text means no objects, whereas an empty part between or after semicolons is an error.
  if (text.empty()) return true;
  size_t start = 0;
  while (start <= text.size()) {
    // For the last object find gives npos, the largest size, and min turns it into the end of the
    // text.
    const size_t end = std::min(text.find(';', start), text.size());
    // Tested before the object is parsed, so the list never grows past max_objects.
    if (out->size() == max_objects) return false;
    const std::string part = text.substr(start, end - start);
    std::vector<int32_t> v;
    // Whole decimal integers only, each within the range a window can have.
    const char* p = part.c_str();
    while (true) {
      while (*p == ' ') ++p;
      if (*p == '\0') break;
      char* after = nullptr;
      const long n = std::strtol(p, &after, 10);
      // strtol stops where the digits do: "1.5" gives 1, and then ".5" moves it no further and is
      // refused. A number too long for a long comes back as the largest or smallest one, which the
      // range test also refuses.
      if (after == p || n < -1000000 || n > 1000000) return false;
      // Tested before the push, so one object's list cannot grow past its number, two rectangles
      // and the covered parts allowed.
      if (v.size() == 9 + 4 * kMaxCoveredParts) return false;
      v.push_back(static_cast<int32_t>(n));
      p = after;
    }
    // After the object's number, values must come in fours, at least two sets of them. The number
    // becomes unsigned below, so a negative one is refused here.
    if (v.size() < 9 || (v.size() - 1) % 4 != 0 || v[0] < 0) return false;
    // Index 3 is the box's width and 4 its height, then 7 and 8, 11 and 12, and so on. Positions
    // may be negative, as for an element scrolled partly out of view, but sizes may not.
    for (size_t i = 3; i < v.size(); i += 4) {
      if (v[i] < 0 || v[i + 1] < 0) return false;
    }
    ObjectLayout layout{
        static_cast<uint32_t>(v[0]), {v[1], v[2], v[3], v[4]}, {v[5], v[6], v[7], v[8]}, {}};
    for (size_t i = 9; i < v.size(); i += 4)
      layout.covered.push_back({v[i], v[i + 1], v[i + 2], v[i + 3]});
    out->push_back(std::move(layout));
    // Steps over the semicolon. After the last object this is one past the size, which ends the
    // loop.
    start = end + 1;
  }
  return true;
}

// Returns null when there is no X11 display to open. The backend must be restricted before GTK
// starts, since GDK chooses its backend when it opens the display.
std::unique_ptr<PageView> PageView::Open(const std::string& title, const std::string& url,
                                         const std::string& html, int32_t width, int32_t height) {
  // Sockets are X11's: the window system must be X11 whatever GDK would pick.
  gdk_set_allowed_backends("x11");
  // Reports a failure where gtk_init would end the process.
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  return std::make_unique<GtkPageView>(title, url, html, width, height);
}

}  // namespace platform::web
