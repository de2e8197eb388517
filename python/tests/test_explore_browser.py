"""The explorer's page in a real browser (Debian's chromium, headless, driven by selenium with
/usr/bin/chromedriver): it loads without console errors, a click on the map picks the site and
fills the plots and the table with the model's numbers, the month redraws the map, the CSV link
gives the batch command's bytes, and a bad value shows the API's reason.

With NOISE_EXPLORE_SCREENSHOTS=FOLDER the tests also write the README's screenshots there
(explore-laptop.png at 1280x800, explore-phone.png at phone width).
"""

import http.server
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

import numpy as np
import pytest

import noisemodel

CHROMIUM, CHROMEDRIVER = "/usr/bin/chromium", "/usr/bin/chromedriver"

explore = pytest.importorskip("noisemodel.explore")
pytest.importorskip("matplotlib")
webdriver = pytest.importorskip("selenium.webdriver",
                                reason="the browser tests need python3-selenium")
for _path, _package in ((CHROMIUM, "chromium"), (CHROMEDRIVER, "chromium-driver")):
    if not os.path.exists(_path):
        pytest.skip(f"the browser tests need {_path} (Debian: {_package}); skipped",
                    allow_module_level=True)

from selenium.common.exceptions import TimeoutException  # noqa: E402
from test_explore import exact_rounding, server  # noqa: E402,F401 (the server fixture)
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import Select, WebDriverWait  # noqa: E402

WAIT = 60


@pytest.fixture(scope="module")
def base(server):
    return f"http://127.0.0.1:{server.server_port}"


@pytest.fixture(scope="module")
def browser():
    profile = tempfile.mkdtemp(prefix="explore-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--disable-dev-shm-usage", "--disable-gpu",
                     "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync",
                     "--window-size=1280,800", f"--user-data-dir={profile}"):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # chromium's sandbox refuses to run as root
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    # The browser is not built with the sanitizers that a sanitizer build preloads into the
    # tests' interpreter: it runs without their runtime and settings.
    environment = {key: value for key, value in os.environ.items()
                   if key not in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS")}
    service = Service(executable_path=CHROMEDRIVER, env=environment)
    driver = webdriver.Chrome(service=service, options=options)
    driver.set_window_size(1280, 800)
    yield driver
    driver.quit()
    shutil.rmtree(profile, ignore_errors=True)


def wait_for(driver, condition, what):
    try:
        return WebDriverWait(driver, WAIT).until(lambda d: condition(d))
    except TimeoutException:
        error = driver.find_element(By.ID, "error").text
        raise AssertionError(f"{what} did not happen within {WAIT} s (error box: {error!r})")


def state(driver, part):
    return driver.execute_script(f"return document.body.dataset.{part} || ''")


def drawn(driver, part, contains=""):
    return wait_for(driver, lambda d: state(d, part).startswith("drawn:")
                    and contains in state(d, part), f"the {part} drawn with {contains!r}")


def severe_messages(driver):
    return [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]


def fetch(url):
    with urllib.request.urlopen(url, timeout=60) as response:
        return response.status, response.read()


def click_at(driver, base, lat, lon):
    """A click on the map where the site (lat, lon) is drawn."""
    query = driver.execute_script("return window.location.search").lstrip("?")
    params = dict(p.split("=", 1) for p in query.split("&") if "=" in p)
    params.pop("lat", None)
    params.pop("lon", None)
    _status, body = fetch(f"{base}/api/map?" + "&".join(f"{k}={v}" for k, v in params.items()))
    axes = json.loads(body)["axes"]
    image = driver.find_element(By.ID, "map")
    # Wholly in view, so that the driver's offsets are from the centre of the whole map.
    driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", image)
    width, height = image.size["width"], image.size["height"]
    x = (axes["left"] + (lon + 180) / 360 * (axes["right"] - axes["left"])) * width
    y = (axes["top"] + (90 - lat) / 180 * (axes["bottom"] - axes["top"])) * height
    ActionChains(driver).move_to_element_with_offset(
        image, int(round(x - width / 2)), int(round(y - height / 2))).click().perform()
    # A pixel of the map in degrees: how close a click can come.
    return 360 / ((axes["right"] - axes["left"]) * width)


def table(driver):
    head = [th.text for th in driver.find_elements(By.CSS_SELECTOR, "#table thead th")]
    rows = [[cell.text for cell in row.find_elements(By.CSS_SELECTOR, "th, td")]
            for row in driver.find_elements(By.CSS_SELECTOR, "#table tbody tr")]
    return head, rows


def test_the_page_loads_without_console_errors(browser, base, demo):
    browser.get(base + "/")
    drawn(browser, "map", "month=1")
    assert severe_messages(browser) == []
    # The default view: the overall median at 10 MHz, January, 0 h UTC, rural.
    assert Select(browser.find_element(By.ID, "quantity")).first_selected_option \
        .get_attribute("value") == "overall"
    assert browser.find_element(By.ID, "freq").get_attribute("value") == "10"
    # Every control has a label and is reachable by the keyboard.
    for control in browser.find_elements(By.CSS_SELECTOR, "#controls select, #controls input, "
                                                          "#site-form input"):
        label = browser.execute_script("return arguments[0].labels.length", control)
        assert label == 1, control.get_attribute("id")
        assert control.get_attribute("tabindex") in (None, "0"), control.get_attribute("id")
    demo_mark = browser.find_element(By.ID, "demo")
    assert demo_mark.is_displayed() == bool(
        json.loads(fetch(base + "/api/info")[1])["provenance"]["database_is_demo"])


def test_a_click_on_the_map_shows_the_sites_numbers(browser, base, demo):
    browser.get(base + "/?quantity=overall&freq=10&month=1&utc=0&manmade=rural&unit=dbw")
    drawn(browser, "map", "month=1")
    pixel = click_at(browser, base, 40.0, -75.0)
    drawn(browser, "site")
    lat = browser.find_element(By.ID, "lat").get_attribute("value")
    lon = browser.find_element(By.ID, "lon").get_attribute("value")
    # The picked site is where the click was, to the map's resolution.
    assert abs(float(lat) - 40.0) < 1.5 * pixel + 0.05
    assert abs(float(lon) + 75.0) < 1.5 * pixel + 0.05
    assert browser.find_element(By.ID, "marker").is_displayed()
    for picture in ("frequency", "diurnal"):
        width = browser.execute_script(f"return document.getElementById('{picture}')"
                                       ".naturalWidth")
        assert width > 300, picture
    head, rows = table(browser)
    freq = noisemodel.read_frequencies(explore.TABLE_FREQUENCIES)
    r = demo.noise(lat=float(np.float32(lat)), lon=float(np.float32(lon)), freq=freq, month=1,
                   utc=0.0, manmade="rural")
    names = [h.split("\n")[0] for h in head[1:]]
    assert len(rows) == len(freq) and "overall" in names
    for i, row in enumerate(rows):
        assert row[0] == exact_rounding(freq[i], 3)
        for name, text in zip(names, row[1:]):
            assert text == exact_rounding(r[name][i], 1), (name, freq[i])
    # The address holds the view: a reload shows the same site and numbers.
    address = browser.current_url
    assert f"lat={lat}" in address and f"lon={lon}" in address
    browser.get(address)
    drawn(browser, "site")
    assert table(browser) == (head, rows)


def test_changing_the_month_redraws_the_map(browser, base):
    browser.get(base + "/?month=1&utc=0&freq=10&manmade=rural")
    drawn(browser, "map", "month=1")
    before = browser.find_element(By.ID, "map").get_attribute("src")
    Select(browser.find_element(By.ID, "period")).select_by_value("month=7")
    drawn(browser, "map", "month=7")
    assert browser.find_element(By.ID, "map").get_attribute("src") != before
    assert "month=7" in browser.current_url
    _status, january = fetch(base + "/api/map.png?freq=10&month=1&utc=0&manmade=rural"
                             "&unit=dbw&quantity=overall")
    _status, july = fetch(base + "/api/map.png?freq=10&month=7&utc=0&manmade=rural"
                          "&unit=dbw&quantity=overall")
    assert january != july


def test_the_csv_download_is_the_batch_commands_bytes(browser, base, noisecalc, demo_path):
    browser.get(base + "/?lat=-33.9&lon=18.4&month=7&lmt=14&freq=5&manmade=residential"
                "&unit=fa")
    drawn(browser, "site")
    href = browser.find_element(By.ID, "csv").get_attribute("href")
    status, body = fetch(href)
    expected = subprocess.run(
        [noisecalc, "--db", demo_path, "--lat", "-33.9", "--lon", "18.4", "--month", "7",
         "--lmt", "14", "--manmade", "residential", "--unit", "fa", "--freq",
         explore.TABLE_FREQUENCIES, "--format", "csv"],
        capture_output=True, check=True).stdout
    assert status == 200 and body == expected


@pytest.mark.parametrize("field, text, reader", [
    ("freq", "40", "read_frequencies"),
    ("bandwidth", "-5", "read_bandwidth"),
])
def test_a_bad_value_shows_the_apis_reason(browser, base, field, text, reader):
    browser.get(base + "/?lat=40&lon=-75&month=1&utc=0&freq=10&manmade=rural")
    drawn(browser, "map")
    box = browser.find_element(By.ID, field)
    box.clear()
    box.send_keys(text + "\n")
    with pytest.raises(noisemodel.ArgumentError) as expected:
        getattr(noisemodel._core, reader)(text, field)
    wait_for(browser, lambda d: d.find_element(By.ID, "error").is_displayed(),
             "the error shown")
    assert str(expected.value) in browser.find_element(By.ID, "error").text
    if field != "freq":
        return
    # A user's text is shown as text, never taken as HTML.
    box = browser.find_element(By.ID, "freq")
    box.clear()
    box.send_keys("<b>x</b>\n")
    wait_for(browser, lambda d: "<b>x</b>" in d.find_element(By.ID, "error").text,
             "the typed text shown as text")
    assert browser.find_elements(By.CSS_SELECTOR, "#error b") == []


MAP_VIEW = {"freq": "10", "utc": "0", "manmade": "rural", "unit": "dbw", "quantity": "overall"}


def address_query(driver):
    """The parameters of the page's address."""
    query = urllib.parse.urlsplit(driver.current_url).query
    return dict(urllib.parse.parse_qsl(query, keep_blank_values=True))


@pytest.mark.parametrize("given, option", [
    ("season=1", "season=winter"),
    ("season=Summer", "season=summer"),
    ("month=jul", "month=7"),
    ("month=JULY", "month=7"),
    ("month=1", "month=1"),
])
def test_the_period_of_the_address_is_the_period_shown(browser, base, given, option):
    browser.get(base + "/?" + urllib.parse.urlencode(MAP_VIEW) + "&" + given)
    drawn(browser, "map", given.split("=")[0])
    period = Select(browser.find_element(By.ID, "period"))
    assert period.first_selected_option.get_attribute("value") == option
    # The map shown (and offered) is the map of that period, as its own words draw it.
    kind, number = given.split("=")[0], option.split("=")[1]
    number = {"winter": "1", "summer": "3"}.get(number, number)
    _status, expected = fetch(f"{base}/api/map.png?" + urllib.parse.urlencode(
        {**MAP_VIEW, kind: number}))
    _status, offered = fetch(browser.find_element(By.ID, "map-png").get_attribute("href"))
    assert offered == expected
    # A change of another control keeps the address in the API's words.
    Select(browser.find_element(By.ID, "unit")).select_by_value("fa")
    drawn(browser, "map", "unit=fa")
    query = address_query(browser)
    assert query[kind] == option.split("=")[1] and len({"season", "month"} & set(query)) == 1


def test_the_receivers_terms_of_the_address_stay_in_the_view(browser, base):
    # The page has no control for the receiver's noise figure and the antenna's loss: given in
    # the address, they are sent with every request and kept in the address.
    receiver = {"bandwidth": "2700", "receiver-nf": "8", "antenna-loss": "2"}
    view = {**MAP_VIEW, "month": "1", "quantity": "system_nf_db", **receiver}
    browser.get(base + "/?" + urllib.parse.urlencode(view))
    drawn(browser, "map", "receiver-nf=8")
    _status, expected = fetch(f"{base}/api/map.png?" + urllib.parse.urlencode(view))
    _status, offered = fetch(browser.find_element(By.ID, "map-png").get_attribute("href"))
    assert offered == expected
    Select(browser.find_element(By.ID, "unit")).select_by_value("fa")
    drawn(browser, "map", "unit=fa")
    assert receiver.items() <= address_query(browser).items()


@pytest.mark.parametrize("given", [
    "month=13", "season=monsoon", "month=1,2", "quantity=loudness", "unit=watts", "utc=25",
    "month=1&season=2", "utc=1&lmt=3",
])
def test_a_value_of_the_address_it_cannot_read_shows_the_apis_reason(browser, base, given):
    view = {**MAP_VIEW, "month": "1", **dict(urllib.parse.parse_qsl(given))}
    browser.get(base + "/?" + urllib.parse.urlencode(view))
    wait_for(browser, lambda d: state(d, "map") == "failed", "the map refused")
    # The address still holds the values as given (none replaced by another) ...
    assert dict(urllib.parse.parse_qsl(given)).items() <= address_query(browser).items()
    # ... and the reason above the map is the API's answer to the page's request.
    with pytest.raises(urllib.error.HTTPError) as refused:
        fetch(f"{base}/api/map?" + urllib.parse.urlencode(address_query(browser)))
    reason = json.loads(refused.value.read())["error"]
    box = browser.find_element(By.ID, "error")
    assert box.is_displayed() and reason in box.text


class _OtherSite(http.server.BaseHTTPRequestHandler):
    """A page of another origin that asks the explorer for a picture and for JSON."""
    page = b""

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(self.page)))
        self.end_headers()
        self.wfile.write(self.page)

    def log_message(self, format, *args):
        pass


@pytest.mark.parametrize("host", ["127.0.0.1", "localhost"])  # same site, another site
def test_a_page_of_another_origin_gets_nothing(browser, base, server, monkeypatch, host):
    asked = []
    for route in ("/api/map.png", "/api/info"):
        answer = server.explorer.routes[route]
        monkeypatch.setitem(server.explorer.routes, route,
                            lambda *a, answer=answer, route=route: asked.append(route)
                            or answer(*a))
    picture = base + "/api/map.png?" + urllib.parse.urlencode({**MAP_VIEW, "month": "4"})
    _OtherSite.page = (
        f'<img id="picture" src="{picture}"><script>fetch("{base}/api/info", '
        '{mode: "no-cors"}).then(() => { document.title = "answered"; }, '
        '() => { document.title = "failed"; });</script>').encode()
    other = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _OtherSite)
    threading.Thread(target=other.serve_forever, daemon=True).start()
    try:
        browser.get(f"http://{host}:{other.server_port}/")
        wait_for(browser, lambda d: d.title in ("answered", "failed") and d.execute_script(
            "return document.getElementById('picture').complete"), "the other page loaded")
        assert browser.execute_script(
            "return document.getElementById('picture').naturalWidth") == 0
    finally:
        other.shutdown()
        other.server_close()
    assert asked == []
    # The explorer's own page, its address typed, is answered.
    browser.get(base + "/")
    drawn(browser, "map")


def viewport(driver, width, height, mobile=False):
    """The page's viewport exactly width x height CSS pixels (as a laptop or a phone)."""
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})


#: The folder the screenshots show as the data base: a copy of the demo data base under a
#: name that says nothing of the machine or the person that took them.
SCREENSHOT_DATABASE = os.path.join(tempfile.gettempdir(), "noise", "demo")


@pytest.fixture()
def screenshot_base(base, demo_path):
    """The address of the page for the screenshots: with NOISE_EXPLORE_SCREENSHOTS a server of
    its own on a copy of the demo data base in SCREENSHOT_DATABASE, else the tests' server."""
    if not os.environ.get("NOISE_EXPLORE_SCREENSHOTS"):
        yield base
        return
    # The folder is made here and removed afterwards: one that exists is left alone.
    parent = os.path.dirname(SCREENSHOT_DATABASE)
    if os.path.exists(parent):
        pytest.fail(f"{parent} exists: move it away to take the screenshots")
    shutil.copytree(demo_path, SCREENSHOT_DATABASE)
    try:
        own = explore.serve(noisemodel.Database(SCREENSHOT_DATABASE), "127.0.0.1", 0)
        threading.Thread(target=own.serve_forever, daemon=True).start()
        try:
            yield f"http://127.0.0.1:{own.server_port}"
        finally:
            own.shutdown()
            own.server_close()
    finally:
        shutil.rmtree(parent, ignore_errors=True)


def test_screenshots(browser, screenshot_base):
    """The README's screenshots, written where NOISE_EXPLORE_SCREENSHOTS names; the page is
    also checked to fit the laptop's and the phone's width."""
    base = screenshot_base
    folder = os.environ.get("NOISE_EXPLORE_SCREENSHOTS")
    address = (base + "/?quantity=overall&freq=7&month=1&utc=0&manmade=rural&unit=dbw"
               "&lat=51.5&lon=-0.1")
    try:
        # A laptop's screen at 200 % zoom is a page of 640 x 400 CSS pixels.
        for name, width, height, mobile in (("laptop", 1280, 800, False),
                                            ("phone", 390, 844, True),
                                            ("zoom200", 640, 400, False)):
            viewport(browser, width, height, mobile)
            browser.get(address)
            drawn(browser, "map")
            drawn(browser, "site")
            time.sleep(0.3)
            scroll = browser.execute_script("return document.documentElement.scrollWidth")
            assert scroll <= width, f"the page is wider than the {name}'s screen"
            if folder and name != "zoom200":
                if name == "phone":
                    # The whole page, as a user scrolls through it.
                    full = browser.execute_script(
                        "return document.documentElement.scrollHeight")
                    viewport(browser, width, min(full, 4000), mobile)
                    time.sleep(0.3)
                browser.save_screenshot(os.path.join(folder, f"explore-{name}.png"))
    finally:
        browser.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


#: What must fit a phone's screen: every picture (scaled down), table, title and text.
FITTING = "img, table, h1, h2, p, figcaption, label, button, select, input, footer, .controls"


def test_the_page_fits_a_phone(browser, base):
    """At 390 CSS pixels of a phone no picture, table or text reaches past the screen's edge,
    nothing scrolls sideways, every title is whole and the wide pictures are scaled down."""
    address = (base + "/?quantity=overall&freq=7&month=1&utc=0&manmade=rural&unit=dbw"
               "&lat=51.5&lon=-0.1")
    try:
        viewport(browser, 390, 844, True)
        browser.get(address)
        drawn(browser, "map")
        drawn(browser, "site")
        wait_for(browser, lambda d: d.execute_script(
            "return document.getElementById('diurnal').complete && "
            "document.getElementById('diurnal').naturalWidth > 0"), "the diurnal picture")
        outside = browser.execute_script("""
            const out = [];
            for (const e of document.querySelectorAll(arguments[0])) {
              const r = e.getBoundingClientRect();
              if (r.width === 0 && r.height === 0) continue;  // not shown
              if (r.left < -0.5 || r.right > 390.5) {
                out.push(e.tagName + (e.id ? "#" + e.id : "") + " " + r.left + ".." + r.right);
              }
              // Text cut inside its box, or a box that scrolls sideways.
              if (e.scrollWidth > e.clientWidth + 1 && e.tagName !== "SELECT"
                  && e.tagName !== "INPUT") {
                out.push(e.tagName + (e.id ? "#" + e.id : "") + " cut: " + e.scrollWidth
                         + " > " + e.clientWidth);
              }
            }
            for (const e of document.querySelectorAll("*")) {
              const s = getComputedStyle(e);
              if ((s.overflowX === "auto" || s.overflowX === "scroll")
                  && e.scrollWidth > e.clientWidth + 1) {
                out.push(e.tagName + "." + e.className + " scrolls sideways");
              }
            }
            return out;""", FITTING)
        assert outside == [], "\n".join(outside)
        assert browser.execute_script("return document.documentElement.scrollWidth") <= 390
        scaled = browser.execute_script(
            "const i = document.getElementById('diurnal');"
            "return [i.naturalWidth, i.getBoundingClientRect().width];")
        assert scaled[1] < scaled[0] and scaled[1] <= 390
    finally:
        browser.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
