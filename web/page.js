// The page's side of the web build (bundled into quadrel.js before the
// program): the URL query as the program's settings, the canvas that shows
// the frame buffer, the key events the program reads, the worksheet folder
// kept in the browser's IndexedDB, the buttons that bring worksheets in and
// out, and the console lines under the canvas.
//
// URL query: movie=NAME (a preloaded movie; demo by default), pace=N,
// display=E|C|H (the adapter), input=movie|keyboard|movie,keyboard (by
// default movie,keyboard: the movie, then what is typed).
"use strict";

var quadrelPage = (function () {
  var query = new URLSearchParams(typeof location !== "undefined" ? location.search : "");
  var FOLDER = "/sheets";
  var $ = function (id) { return document.getElementById(id); };
  var canvas, context, keysEl, consoleEl, statusEl, filesEl;
  var events = [];      // key events not yet taken by the program
  var waker = null;     // ends the program's current wait
  var keyTimes = [];    // when each queued key event came (for the latency figures)
  var busySince = null; // the first key event the program has not yet answered
  var heldAlts = {};
  var title = "";
  var page = {
    firstPicture: null, // performance.now() when the first picture was drawn
    lastPicture: null,  // ... and the last one
    lastKey: null,      // ... when the last key event came
    latencies: [],      // ms from a key event to the program waiting again, drawn
    syncs: 0,           // completed writes of the folder to IndexedDB
    ended: false,
    screenText: null,   // the character cells as the program last wrote them
  };

  // ---- Settings from the URL query ----

  var input = query.get("input") || "movie,keyboard";
  var movie = query.get("movie") || "demo";
  var display = (query.get("display") || "").toUpperCase();

  function status(text) {
    if (statusEl) statusEl.textContent = text;
  }

  function consoleLine(text) {
    if (!consoleEl) return;
    consoleEl.textContent += text + "\n";
    consoleEl.scrollTop = consoleEl.scrollHeight;
  }

  function sameBytes(a, b) {
    if (a.length !== b.length) return false;
    for (var i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
    return true;
  }

  // Writes a file only when its bytes differ, so that the folder's copy in
  // IndexedDB is not written again at every start.
  function place(path, bytes) {
    var old = FS.analyzePath(path).exists ? FS.readFile(path) : null;
    if (!old || !sameBytes(old, bytes)) FS.writeFile(path, bytes);
  }

  function movieNames() {
    return FS.readdir("/data/movies").filter(function (n) { return n[0] !== "."; });
  }

  // While the program's code is fetched and compiled: the folder from
  // IndexedDB. Then, before the program starts: the help file and the movie
  // beside the worksheets.
  function readFolder() {
    serializeSyncs();
    FS.mkdir(FOLDER);
    FS.mount(IDBFS, {}, FOLDER);
    addRunDependency("folder");
    FS.syncfs(true, function (err) {
      if (err) status("The browser keeps no worksheets here (" + err + "): they last until the page is closed.");
      page.folderRead = performance.now();
      removeRunDependency("folder");
    });
  }

  // The C library reads the environment as its runtime starts.
  function setEnvironment() {
    if (query.has("pace")) ENV.QUADREL_PACE = query.get("pace");
    ENV.QUADREL_INPUT = input;
  }

  function prepare() {
    place(FOLDER + "/qdrl.hlp", FS.readFile("/data/qdrl.hlp"));
    var moviePath = FOLDER + "/movie";
    if (input === "keyboard") {
      if (FS.analyzePath(moviePath).exists) FS.unlink(moviePath);
    } else if (movieNames().indexOf(movie) >= 0) {
      place(moviePath, FS.readFile("/data/movies/" + movie));
    } else {
      consoleLine("no movie called " + movie + " here; the page has " + movieNames().join(", "));
      if (FS.analyzePath(moviePath).exists) FS.unlink(moviePath);
    }
    FS.chdir(FOLDER);
    listFiles();
  }

  // ---- The screen ----

  // The picture keeps the 4:3 shape of the monitors of the time, at the
  // largest whole-number scale that fits the page; pixels stay square-edged.
  function layout() {
    if (!canvas) return;
    var w = canvas.width, h = (w * 3) / 4;
    var fit = Math.min((window.innerWidth - 16) / w, (window.innerHeight - 160) / h);
    var k = Math.max(1, Math.floor(fit) || 1);
    canvas.style.width = k * w + "px";
    canvas.style.height = k * h + "px";
  }

  page.present = function (ptr, w, h) {
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
      layout();
    }
    var pixels = new Uint8ClampedArray(HEAPU8.buffer, ptr, w * h * 4);
    context.putImageData(new ImageData(pixels, w, h), 0, 0);
    page.lastPicture = performance.now();
    if (page.firstPicture === null) page.firstPicture = page.lastPicture;
  };

  page.setTitle = function (name) {
    title = name;
    document.title = name ? name + " - Quadrel" : "Quadrel";
    var button = $("download");
    if (button) button.textContent = "Download " + (name && name !== "no file" ? name : "the worksheet");
  };

  page.screenTextWritten = function (path) {
    page.screenText = FS.readFile(path, { encoding: "utf8" });
  };

  // The screen text now (the program must be waiting, as it is between keys).
  page.readScreenText = function () {
    ccall("quadrel_write_screen_text", null, ["string"], ["/tmp/screen.txt"]);
    return page.screenText;
  };

  // ---- Keys ----

  var U = 1 << 30; // key codes of keys that are no character: their USB usage
  var namedKeys = {
    Enter: 13, Escape: 27, Tab: 9, Backspace: 8, Delete: 127,
    Insert: U | 73, Home: U | 74, PageUp: U | 75, End: U | 77, PageDown: U | 78,
    ArrowRight: U | 79, ArrowLeft: U | 80, ArrowDown: U | 81, ArrowUp: U | 82,
    NumpadEnter: U | 88, NumpadDecimal: U | 99, Numpad0: U | 98,
    ControlLeft: U | 224, ShiftLeft: U | 225, AltLeft: U | 226,
    ControlRight: U | 228, ShiftRight: U | 229, AltRight: U | 230,
  };
  for (var f = 1; f <= 10; f++) namedKeys["F" + f] = U | (57 + f);
  for (var d = 1; d <= 9; d++) namedKeys["Numpad" + d] = U | (88 + d);
  var MOD_SHIFT = 1, MOD_ALT = 2, MOD_CTRL = 4, NUM_LOCK = 8, RIGHT_ALT_ONLY = 16;

  // A letter is the layout's letter (Ctrl-A is Ctrl with the key that types
  // a); a digit is the key in the digit row, whatever it types.
  function keyCode(e) {
    if (namedKeys[e.code] !== undefined) return namedKeys[e.code];
    if (/^[a-zA-Z]$/.test(e.key)) return e.key.toLowerCase().charCodeAt(0);
    var m = /^Key([A-Z])$/.exec(e.code);
    if (m) return m[1].toLowerCase().charCodeAt(0);
    m = /^Digit([0-9])$/.exec(e.code);
    if (m) return m[1].charCodeAt(0);
    return 0;
  }

  function queue(event) {
    events.push(event);
    page.lastKey = performance.now();
    keyTimes.push(page.lastKey);
    if (busySince === null) busySince = keyTimes[keyTimes.length - 1];
    if (waker) waker();
  }

  function queueText(text) {
    // At most 8 characters an event: the program's key buffer takes 40 keys
    // from one.
    var chars = Array.from(text);
    for (var i = 0; i < chars.length; i += 8) queue({ type: 3, text: chars.slice(i, i + 8).join("") });
  }

  function onKeyDown(e) {
    if (e.isComposing || e.keyCode === 229) return; // an input method's
    if (audio && audio.state === "suspended") audio.resume();
    if (e.code === "AltLeft" || e.code === "AltRight") heldAlts[e.code] = true;
    var altGraph = e.getModifierState && e.getModifierState("AltGraph");
    var ctrl = e.ctrlKey && !altGraph, alt = e.altKey && !altGraph;
    var mods = (e.shiftKey ? MOD_SHIFT : 0) | (ctrl ? MOD_CTRL : 0) | (alt ? MOD_ALT : 0);
    var numLock = e.getModifierState && e.getModifierState("NumLock");
    if (numLock) mods |= NUM_LOCK;
    if (alt && !ctrl && heldAlts.AltRight && !heldAlts.AltLeft) mods |= RIGHT_ALT_ONLY;
    var code = keyCode(e);
    queue({ type: 1, code: code, mods: mods });
    // What the program takes as a key is kept from the browser (F5 is load,
    // not reload); a printable key comes again as text (beforeinput), the
    // keypad's digits too while Num Lock is on.
    var keypadText = numLock && /^Numpad[0-9]$|^NumpadDecimal$/.test(e.code);
    var named = namedKeys[e.code] !== undefined && !keypadText;
    if (ctrl || alt || named) e.preventDefault();
  }

  function onKeyUp(e) {
    var alt = e.code === "AltLeft" || e.code === "AltRight";
    if (alt) {
      delete heldAlts[e.code];
      e.preventDefault(); // no menu bar for a released Alt
    }
    queue({ type: 2, alt: alt ? 1 : 0 });
  }

  // Text typed, in any layout, and what an input method composed.
  function onBeforeInput(e) {
    if (e.inputType === "insertCompositionText") return; // still composing
    if ((e.inputType === "insertText" || e.inputType === "insertFromPaste" ||
         e.inputType === "insertReplacementText") && e.data) queueText(e.data);
    else if (e.inputType === "insertFromPaste" && e.dataTransfer)
      queueText(e.dataTransfer.getData("text/plain"));
    e.preventDefault();
  }

  function onCompositionEnd(e) {
    if (e.data) queueText(e.data);
    setTimeout(function () { keysEl.value = ""; }, 0);
  }

  // Whether a key event has not yet been answered (the program is busy).
  page.busy = function () {
    return busySince !== null;
  };

  // The program takes the next event (see canvas.cpp).
  page.nextEvent = function (a, b, text, size) {
    var e = events.shift();
    if (!e) return 0;
    keyTimes.shift();
    if (e.type === 1) {
      HEAP32[a >> 2] = e.code;
      HEAP32[b >> 2] = e.mods;
    } else if (e.type === 2) {
      HEAP32[a >> 2] = e.alt;
    } else {
      stringToUTF8(e.text, text, size);
    }
    return e.type;
  };

  // The program waits: for a key (ms > 0), or only gives the page a turn.
  var channel = typeof MessageChannel !== "undefined" ? new MessageChannel() : null;
  var turns = [];
  if (channel) channel.port1.onmessage = function () { var t = turns.shift(); if (t) t(); };
  page.wait = function (ms) {
    if (ms > 0 && events.length === 0 && busySince !== null) {
      // Every key typed so far has been answered and drawn.
      if (page.latencies.length < 100000) page.latencies.push(performance.now() - busySince);
      busySince = null;
    }
    return new Promise(function (resolve) {
      if (ms <= 0 || events.length) {
        if (channel) {
          turns.push(resolve);
          channel.port2.postMessage(0);
        } else setTimeout(resolve, 0);
        return;
      }
      var timer = setTimeout(done, ms);
      function done() {
        clearTimeout(timer);
        waker = null;
        resolve();
      }
      waker = done;
    });
  };

  // The speaker: a short click (browsers let a page sound only after a key
  // or a click on it).
  var audio = null;
  page.click = function () {
    try {
      if (!audio) audio = new AudioContext();
      if (audio.state !== "running") return;
      var buffer = audio.createBuffer(1, 44, 22050), data = buffer.getChannelData(0);
      for (var i = 0; i < 22; i++) data[i] = 0.25;
      var source = audio.createBufferSource();
      source.buffer = buffer;
      source.connect(audio.destination);
      source.start();
    } catch (err) {
      audio = { state: "none" };
    }
  };

  // ---- The folder ----

  // Every write of the folder to IndexedDB, the program's own (fsync) and
  // those after a save or a print, goes through one queue: one at a time,
  // and a request while one waits to start is the same request.
  var syncChain = Promise.resolve(), syncQueued = false;
  function serializeSyncs() {
    var sync = IDBFS.syncfs;
    IDBFS.syncfs = function (mount, populate, callback) {
      syncChain = syncChain.then(function () {
        return new Promise(function (resolve) {
          sync.call(IDBFS, mount, populate, function (err) {
            resolve();
            callback(err);
          });
        });
      });
    };
  }

  page.filesChanged = function () {
    listFiles();
    if (syncQueued) return;
    syncQueued = true;
    syncChain.then(function () { syncQueued = false; });
    IDBFS.syncfs(FS.lookupPath(FOLDER).node.mount, false, function (err) {
      page.syncs++;
      if (err) status("The worksheet folder could not be kept in the browser: " + err);
    });
  };

  // Resolves once every write of the folder asked for so far is done.
  page.synced = function () {
    return syncChain;
  };

  function download(name, bytes) {
    var url = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
    var a = document.createElement("a");
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function () { URL.revokeObjectURL(url); }, 1000);
  }

  function fileBytes(name) {
    var path = FOLDER + "/" + name;
    var st = FS.analyzePath(path);
    return st.exists && FS.isFile(st.object.mode) ? FS.readFile(path) : null;
  }

  // Every file of the folder but the help file, the movie and temporary
  // files, each a download: worksheets and the printer's output.
  function listFiles() {
    if (!filesEl || !FS.analyzePath(FOLDER).exists) return;
    filesEl.textContent = "";
    FS.readdir(FOLDER).forEach(function (name) {
      if (name[0] === "." || name === "movie" || name === "qdrl.hlp" || !fileBytes(name)) return;
      var a = document.createElement("a");
      a.href = "#";
      a.textContent = name === "PRN" ? "PRN (the printer's output)" : name;
      a.onclick = function (e) {
        e.preventDefault();
        download(name, fileBytes(name));
        keysEl.focus();
      };
      filesEl.appendChild(a);
      filesEl.appendChild(document.createTextNode(" "));
    });
  }

  function downloadCurrent() {
    var bytes = title && title !== "no file" ? fileBytes(title) : null;
    if (bytes) download(title, bytes);
    else status("The worksheet has not been saved yet: F6 saves it, then it can be downloaded.");
    keysEl.focus();
  }

  // A worksheet from the computer goes into the folder under its name as
  // the program writes names (upper case, .QDL when it has no dot), and is
  // loaded with F5 as if typed.
  function openFromComputer(file) {
    var name = file.name.toUpperCase();
    if (name.indexOf(".") < 0) name += ".QDL";
    if (name.length > 29 || /[\/\x00]/.test(name)) {
      status(file.name + ": the program takes names of at most 29 characters");
      return;
    }
    file.arrayBuffer().then(function (buffer) {
      FS.writeFile(FOLDER + "/" + name, new Uint8Array(buffer));
      page.filesChanged();
      status(name + " is in the folder; loading it (F5).");
      queue({ type: 1, code: U | 62, mods: 0 });
      queue({ type: 2, alt: 0 });
      queueText(name);
      queue({ type: 1, code: 13, mods: 0 });
      queue({ type: 2, alt: 0 });
      keysEl.focus();
    });
  }

  // ---- Start ----

  function start() {
    canvas = $("screen");
    context = canvas.getContext("2d");
    keysEl = $("keys");
    consoleEl = $("console");
    statusEl = $("status");
    filesEl = $("files");
    layout();
    window.addEventListener("resize", layout);
    keysEl.addEventListener("keydown", onKeyDown);
    keysEl.addEventListener("keyup", onKeyUp);
    keysEl.addEventListener("beforeinput", onBeforeInput);
    keysEl.addEventListener("compositionend", onCompositionEnd);
    var focus = function () { keysEl.focus(); };
    canvas.addEventListener("mousedown", function (e) { e.preventDefault(); focus(); });
    focus();
    $("download").onclick = downloadCurrent;
    $("open").onclick = function () { $("pick").click(); };
    $("pick").onchange = function () {
      if (this.files[0]) openFromComputer(this.files[0]);
      this.value = "";
    };
  }

  // exit() ends the program by throwing out of the resumed wait it runs in:
  // that is the end of the program, not a fault of the page.
  if (typeof window !== "undefined") {
    window.addEventListener("unhandledrejection", function (e) {
      if (e.reason && e.reason.name === "ExitStatus") e.preventDefault();
    });
    window.addEventListener("error", function (e) {
      if (e.error && e.error.name === "ExitStatus") e.preventDefault();
    });
  }

  if (typeof document !== "undefined") {
    if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
    else start();
  }

  Module.arguments = /^[ECH]$/.test(display) ? ["/" + display] : [];
  Module.preInit = [readFolder];
  Module.preRun = (Module.preRun || []).concat([setEnvironment]);
  Module.onRuntimeInitialized = prepare; // the preloaded data is in place by then
  Module.print = function (text) { consoleLine(text); };
  Module.printErr = function (text) { consoleLine(text); console.warn(text); };
  Module.onExit = function (code) {
    page.ended = true;
    status("The program has ended" + (code ? " (status " + code + ")" : "") + "; reload the page to start it again.");
  };
  Module.onAbort = function (what) {
    page.ended = true;
    status("The program stopped: " + what);
  };
  return page;
})();
