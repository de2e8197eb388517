// The noise explorer's page: the controls make the requests of the server's JSON API, the
// server draws the pictures and formats every number; this script only places what it gets.
// A user's text and the server's words are inserted as text, never as HTML.
"use strict";

(function () {
  const $ = (id) => document.getElementById(id);
  const defaults = { quantity: "overall", freq: "10", month: "1", utc: "0", manmade: "rural",
                     unit: "dbw" };
  const MANMADE_WORDS = ["business", "residential", "rural", "quiet"];
  const PERIODS = ["season", "month"];
  const TIMES = ["lmt", "utc", "block"];
  // The receiver's noise figure and the antenna's loss: kept from the address and sent as given.
  const RECEIVER_TERMS = ["receiver-nf", "antenna-loss"];
  let tableFrequencies = "";
  let mapAxes = null;
  let site = null;           // {lat, lon} as typed or picked (text)
  const pending = {};        // the running request of each part, so that a newer one wins
  const pictures = {};       // the object URLs shown, released when replaced
  // The address's values that no control can show as they are given: each goes to the server
  // in the address's own words until the user changes its control, so that the server reads
  // it (or says why it cannot) and nothing is replaced by another value unseen.
  let hourGiven = null;      // an hour the slider cannot take (25, 12.25, a range)
  let extra = {};            // a second period or time given: the server says only one goes;
                             // the receiver's terms, which the page has no control for

  // --- The state: the controls <-> the page's address -------------------------------------

  function stateFromAddress() {
    const given = new URLSearchParams(window.location.search);
    const value = (name) => given.get(name);
    $("freq").value = value("freq") ?? defaults.freq;
    const periods = PERIODS.filter((name) => given.has(name));
    const period = periods[0] ?? "month";
    showGiven($("period"), period + "=" + (value(period) ?? defaults.month));
    const times = TIMES.filter((name) => given.has(name));
    const scale = times[0] ?? "utc";
    showGiven($("timescale"), scale);
    for (const name of [...periods.slice(1), ...times.slice(1)]) extra[name] = value(name);
    for (const name of RECEIVER_TERMS) if (given.has(name)) extra[name] = value(name);
    setHour(value(scale) ?? defaults.utc);
    const manmade = (value("manmade") ?? defaults.manmade).toLowerCase();
    if (MANMADE_WORDS.includes(manmade)) {
      $("manmade").value = manmade;
    } else {
      $("manmade").value = "power";
      $("power").value = manmade;
    }
    showGiven($("unit"), value("unit") ?? defaults.unit);
    $("bandwidth").value = value("bandwidth") ?? "";
    if (value("lat") !== null && value("lon") !== null) {
      site = { lat: value("lat"), lon: value("lon") };
      $("lat").value = site.lat;
      $("lon").value = site.lon;
    }
    return value("quantity") ?? defaults.quantity;
  }

  // A value of the address in a list: its option (the words in any case), or else an option
  // of its own that shows it as given and sends it so.
  function showGiven(select, value) {
    dropGiven(select);
    const match = [...select.options].find((o) => o.value.toLowerCase() === value.toLowerCase());
    if (match) {
      select.value = match.value;
      return;
    }
    const option = new Option(value.replace("=", " ") + " (as given)", value);
    option.dataset.given = "true";
    select.add(option, 0);
    select.value = value;
  }

  function dropGiven(select) {
    for (const option of [...select.options]) {
      if (option.dataset.given) option.remove();
    }
  }

  // The hour of the address: on the slider where it can stand there, else sent as given.
  function setHour(text) {
    const slider = $("hour");
    slider.value = text;
    hourGiven = text.trim() !== "" && Number(slider.value) === Number(text) ? null : text;
  }

  // The period as the server read it (month=jul is July): its own option shows it, where the
  // period still is the one given in the address.
  function showPeriodRead(period, sent) {
    const select = $("period");
    const [name, number] = Object.entries(period || {})[0] || [];
    if (name === undefined || select.value !== sent || !select.selectedOptions[0].dataset.given) {
      return;
    }
    const key = name + "=" + number;
    const option = [...select.options].find((o) => !o.dataset.given
                                             && (o.dataset.period ?? o.value) === key);
    if (option) {
      dropGiven(select);
      select.value = option.value;
    }
  }

  // The parameters of the view: what the map, the plots and the table share.
  function viewParameters() {
    const p = new URLSearchParams();
    p.set("freq", $("freq").value.trim());
    const period = $("period").value;
    const split = period.indexOf("=");
    p.set(period.slice(0, split), period.slice(split + 1));
    p.set($("timescale").value, hourGiven ?? $("hour").value);
    for (const [name, value] of Object.entries(extra)) p.set(name, value);
    p.set("manmade", $("manmade").value === "power" ? $("power").value.trim()
      : $("manmade").value);
    p.set("unit", $("unit").value);
    const bandwidth = $("bandwidth").value.trim();
    if (bandwidth !== "") p.set("bandwidth", bandwidth);
    return p;
  }

  function mapParameters() {
    const p = viewParameters();
    p.set("quantity", $("quantity").value);
    return p;
  }

  function siteParameters(extra) {
    const p = viewParameters();
    p.set("lat", site.lat);
    p.set("lon", site.lon);
    for (const [name, value] of Object.entries(extra || {})) {
      if (value === null) p.delete(name); else p.set(name, value);
    }
    return p;
  }

  function writeAddress() {
    const p = mapParameters();
    if (site) { p.set("lat", site.lat); p.set("lon", site.lon); }
    window.history.replaceState(null, "", "?" + p.toString());
  }

  // --- Requests ------------------------------------------------------------------------------

  const errors = {};
  function showErrors() {
    const box = $("error");
    const messages = Object.values(errors).filter((m) => m);
    box.textContent = [...new Set(messages)].join("\n");
    box.hidden = messages.length === 0;
  }
  function setError(part, message) { errors[part] = message; showErrors(); }

  // A request of one part (map, site): an older one still running is abandoned.
  function begin(part) {
    if (pending[part]) pending[part].abort();
    pending[part] = new AbortController();
    return pending[part].signal;
  }

  async function answer(response) {
    if (response.ok) return response;
    let message = "the server answered " + response.status;
    try { message = (await response.json()).error || message; } catch (e) { /* not JSON */ }
    throw new Error(message);
  }

  async function getJson(url, signal) {
    return (await answer(await fetch(url, { signal }))).json();
  }

  async function showPicture(img, url, signal) {
    const blob = await (await answer(await fetch(url, { signal }))).blob();
    if (signal.aborted) return;
    if (pictures[img.id]) URL.revokeObjectURL(pictures[img.id]);
    pictures[img.id] = URL.createObjectURL(blob);
    await new Promise((resolve) => {
      img.onload = resolve; img.onerror = resolve;
      img.src = pictures[img.id];
    });
  }

  function links(kind, parameters) {
    // The map also as its grid (GeoTIFF) and for Earth viewers (KMZ).
    const extensions = kind === "map" ? ["png", "pdf", "tif", "kmz"] : ["png", "pdf"];
    for (const extension of extensions) {
      $(kind + "-" + extension).href = "/api/" + kind + "." + extension + "?" + parameters;
    }
  }

  // --- The map ---------------------------------------------------------------------------

  async function drawMap() {
    const signal = begin("map");
    const parameters = mapParameters();
    const period = $("period").value;
    writeAddress();
    $("map-busy").hidden = false;
    document.body.dataset.map = "drawing";
    try {
      const view = await getJson("/api/map?" + parameters, signal);
      await showPicture($("map"), view.image, signal);
      showPeriodRead(view.period, period);
      mapAxes = view.axes;
      placeMarker();
      const withSite = new URLSearchParams(parameters);
      if (site) { withSite.set("lat", site.lat); withSite.set("lon", site.lon); }
      links("map", withSite);
      setError("map", "");
      document.body.dataset.map = "drawn:" + parameters;
    } catch (error) {
      if (error.name === "AbortError") return;
      setError("map", error.message);
      document.body.dataset.map = "failed";
    } finally {
      if (!signal.aborted) $("map-busy").hidden = true;
    }
  }

  function placeMarker() {
    const marker = $("marker");
    const lat = site ? Number(site.lat) : NaN;
    let lon = site ? Number(site.lon) : NaN;
    if (!mapAxes || !Number.isFinite(lat) || !Number.isFinite(lon)) {
      marker.hidden = true;
      return;
    }
    lon = ((lon + 180) % 360 + 360) % 360 - 180;
    const x = mapAxes.left + (lon + 180) / 360 * (mapAxes.right - mapAxes.left);
    const y = mapAxes.top + (90 - lat) / 180 * (mapAxes.bottom - mapAxes.top);
    marker.style.left = (100 * x) + "%";
    marker.style.top = (100 * y) + "%";
    marker.hidden = false;
  }

  // A click on the map: the place under the pointer, to a tenth of a degree.
  function pick(event) {
    if (!mapAxes) return;
    const box = $("map").getBoundingClientRect();
    const x = (event.clientX - box.left) / box.width;
    const y = (event.clientY - box.top) / box.height;
    const lon = -180 + 360 * (x - mapAxes.left) / (mapAxes.right - mapAxes.left);
    const lat = 90 - 180 * (y - mapAxes.top) / (mapAxes.bottom - mapAxes.top);
    if (lon < -180 || lon > 180 || lat < -90 || lat > 90) return;
    site = { lat: String(Math.round(lat * 10) / 10), lon: String(Math.round(lon * 10) / 10) };
    $("lat").value = site.lat;
    $("lon").value = site.lon;
    placeMarker();
    writeAddress();
    drawSite();
  }

  // --- The site --------------------------------------------------------------------------

  async function drawSite() {
    if (!site) return;
    const signal = begin("site");
    document.body.dataset.site = "drawing";
    try {
      const table = await getJson("/api/table?" + siteParameters({ freq: null }), signal);
      fillTable(table);
      const s = table.site;
      $("site-text").textContent = "Site: latitude " + s.lat + "°, longitude " + s.lon +
        "°; local mean time " + s.lmt + " h";
      $("site-results").hidden = false;
      $("site-plots").hidden = false;
      $("diurnal-plot").hidden = false;
      const frequency = siteParameters({ freq: null });
      const diurnal = siteParameters({ quantity: $("quantity").value });
      links("frequency", frequency);
      links("diurnal", diurnal);
      const csv = siteParameters({ freq: tableFrequencies });
      $("csv").href = "/api/csv?" + csv;
      $("xlsx").href = "/api/xlsx?" + csv;
      await Promise.all([
        showPicture($("frequency"), "/api/frequency.png?" + frequency, signal),
        showPicture($("diurnal"), "/api/diurnal.png?" + diurnal, signal),
      ]);
      setError("site", "");
      document.body.dataset.site = "drawn:" + siteParameters();
    } catch (error) {
      if (error.name === "AbortError") return;
      setError("site", error.message);
      document.body.dataset.site = "failed";
    }
  }

  function fillTable(table) {
    const head = $("table").tHead;
    const body = $("table").tBodies[0];
    head.replaceChildren();
    body.replaceChildren();
    const row = head.insertRow();
    for (const column of table.columns) {
      const th = document.createElement("th");
      th.scope = "col";
      const unit = document.createElement("span");
      unit.className = "unit";
      unit.textContent = column.unit;
      th.append(column.name, document.createElement("br"), unit);
      th.title = column.long_name;
      row.appendChild(th);
    }
    for (const values of table.rows) {
      const tr = body.insertRow();
      values.forEach((text, i) => {
        const cell = document.createElement(i === 0 ? "th" : "td");
        if (i === 0) cell.scope = "row";
        cell.textContent = text;
        // On a phone each row is a card whose cells carry their column's name and unit.
        cell.dataset.label = table.columns[i].name + " " + table.columns[i].unit;
        tr.appendChild(cell);
      });
    }
    $("table-caption").textContent = "The site's numbers at " + table.rows.length +
      " frequencies (" + $("period").selectedOptions[0].textContent + ", " +
      $("hour").value + " h " + $("timescale").selectedOptions[0].textContent + ")";
  }

  // --- Wiring ----------------------------------------------------------------------------

  function redraw() {
    drawMap();
    drawSite();
  }

  let timer = null;
  function soon(action) {
    window.clearTimeout(timer);
    timer = window.setTimeout(action, 200);
  }

  function showHour() {
    const hour = hourGiven ?? $("hour").value;
    $("hour-text").value = $("timescale").value === "block" ? "block " + hour : hour + " h";
  }

  async function start() {
    const quantity = stateFromAddress();
    showHour();
    $("power-label").hidden = $("manmade").value !== "power";
    try {
      const info = await getJson("/api/info", undefined);
      tableFrequencies = info.table_frequencies;
      for (const q of info.quantities) {
        const option = document.createElement("option");
        option.value = q.name;
        option.textContent = q.name + ": " + q.long_name;
        $("quantity").appendChild(option);
      }
      showGiven($("quantity"), quantity);
      const p = info.provenance;
      $("demo").hidden = !p.database_is_demo;
      $("database").textContent = "Data base: " + p.database_folder_as_given;
      $("provenance").textContent = "noisemodel " + p.noisemodel_version + "; data base " +
        p.database_folder + "; the numbers are the model's, formatted by the server.";
    } catch (error) {
      setError("info", error.message);
      return;
    }
    $("controls").addEventListener("submit", (event) => { event.preventDefault(); redraw(); });
    for (const id of ["quantity", "period", "timescale", "unit", "manmade"]) {
      $(id).addEventListener("change", () => {
        // A value the user picks replaces the one the address gave.
        if (!$(id).selectedOptions[0]?.dataset.given) dropGiven($(id));
        if (id === "period") for (const name of PERIODS) delete extra[name];
        if (id === "timescale") {
          for (const name of TIMES) delete extra[name];
          hourGiven = null;
          showHour();
        }
        $("power-label").hidden = $("manmade").value !== "power";
        if (id === "manmade" && $("manmade").value === "power" && !$("power").value.trim()) {
          $("power").focus();
          return;
        }
        redraw();
      });
    }
    for (const id of ["freq", "power", "bandwidth"]) {
      $(id).addEventListener("change", redraw);
    }
    $("hour").addEventListener("input", () => { hourGiven = null; showHour(); soon(redraw); });
    $("site-form").addEventListener("submit", (event) => {
      event.preventDefault();
      site = { lat: $("lat").value.trim(), lon: $("lon").value.trim() };
      placeMarker();
      writeAddress();
      drawSite();
    });
    $("map").addEventListener("click", pick);
    window.addEventListener("resize", placeMarker);
    redraw();
  }

  document.addEventListener("DOMContentLoaded", start);
})();
