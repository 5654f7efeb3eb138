"""Three browser engines, headless, driven alike for the page's tests and
its benchmark: Chromium through chromedriver and Selenium, Firefox ESR
through its own WebDriver BiDi and npm's puppeteer-core (browser_bridge.js),
and WebKitGTK through WebKitWebDriver, MiniBrowser, Xvfb and Selenium.

    engine = start("firefox", downloads_directory)   # or None, see why_not
    engine.open(url); engine.choose("elements", path); engine.click("run")
    engine.script("return document.title")
    engine.quit()

All three are Debian's: chromium and chromium-driver, firefox-esr,
webkit2gtk-driver and xvfb; Selenium is python3-selenium. puppeteer-core
and axe-core are installed from npm into the build tree, with no browser
download.
"""

import json
import os
import shutil
import socket
import subprocess
import tempfile
import time

ENGINES = ("chromium", "firefox", "webkit")
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
FIREFOX = "/usr/bin/firefox-esr"
WEBKIT_DRIVER = "/usr/bin/WebKitWebDriver"
MINIBROWSER_PLACES = ("/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser",
                      "/usr/lib/aarch64-linux-gnu/webkit2gtk-4.1/MiniBrowser",
                      "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.0/MiniBrowser")
XVFB = "/usr/bin/Xvfb"
HERE = os.path.dirname(os.path.abspath(__file__))
BRIDGE = os.path.join(HERE, "browser_bridge.js")
# What the tests install from npm into the build tree: puppeteer-core, to
# drive Firefox, and axe-core, the accessibility checker.
NPM_TOOLS = ["puppeteer-core@24.43.1", "axe-core@4.14.1"]
STARTUP_SECONDS = 60

try:
    from selenium import webdriver
    from selenium.webdriver.common.by import By
    from selenium.webdriver.remote.file_detector import UselessFileDetector
except ImportError:
    webdriver = None


def minibrowser():
    return next((path for path in MINIBROWSER_PLACES if os.access(path, os.X_OK)), None)


def tools_folder(build):
    """Where the npm tools are installed for the tests: under `build`."""
    return os.path.join(build, "npm-tools")


def install_npm_tools(build):
    """Installs NPM_TOOLS from npm into the build tree, once, without the
    browser puppeteer would otherwise download. Returns why it failed, or
    None."""
    folder = tools_folder(build)
    modules = os.path.join(folder, "node_modules")
    if all(os.path.isdir(os.path.join(modules, tool.rsplit("@", 1)[0])) for tool in NPM_TOOLS):
        return None
    if shutil.which("npm") is None:
        return "needs npm, to install " + " and ".join(NPM_TOOLS)
    os.makedirs(folder, exist_ok=True)
    done = subprocess.run(["npm", "install", "--prefix", folder, "--no-audit", "--no-fund",
                           "--no-update-notifier"] + NPM_TOOLS,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          env=dict(os.environ, PUPPETEER_SKIP_DOWNLOAD="1"))
    if done.returncode != 0:
        return "npm could not install the tools: " + done.stdout.decode(errors="replace")[-300:]
    return None


def axe_source(build):
    """axe-core's script, or None where it could not be installed."""
    if install_npm_tools(build) is not None:
        return None
    with open(os.path.join(tools_folder(build), "node_modules", "axe-core", "axe.min.js")) as file:
        return file.read()


def why_not(name, build):
    """Why engine `name` cannot be driven here, or None if it can."""
    if name == "chromium":
        if webdriver is None:
            return "needs Selenium (python3-selenium)"
        for program in (CHROMIUM, CHROMEDRIVER):
            if not os.access(program, os.X_OK):
                return "needs " + program
    elif name == "firefox":
        if not os.access(FIREFOX, os.X_OK):
            return "needs " + FIREFOX + " (firefox-esr)"
        if shutil.which("node") is None:
            return "needs Node.js, to run puppeteer-core"
        return install_npm_tools(build)
    elif name == "webkit":
        if webdriver is None:
            return "needs Selenium (python3-selenium)"
        if not os.access(WEBKIT_DRIVER, os.X_OK) or minibrowser() is None:
            return "needs WebKitWebDriver and MiniBrowser (webkit2gtk-driver)"
        if not os.access(XVFB, os.X_OK):
            return "needs Xvfb (xvfb)"
    return None


def downloaded(downloads):
    """The files in a downloads folder, whole or under way; not the hidden
    ones an engine keeps there (WebKitGTK's home is that folder)."""
    return sorted(name for name in os.listdir(downloads) if not name.startswith("."))


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def descendants(pid):
    """`pid` and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as file:
                    parent = int(file.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def memory_of(pid):
    """The proportional set size of `pid` and every process below it, in
    bytes: what they take of the machine's memory, shared pages split."""
    total = 0
    for process in descendants(pid):
        try:
            with open("/proc/%d/smaps_rollup" % process) as file:
                for line in file:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1]) * 1024
                        break
        except OSError:
            pass
    return total


class Engine:
    """A browser driven alike, whatever drives it."""

    name = None

    def __init__(self, downloads):
        self.downloads = downloads
        self.profile = tempfile.mkdtemp(prefix="nimbral-browser-")

    def open(self, url):
        raise NotImplementedError

    def choose(self, input_id, path):
        raise NotImplementedError

    def click(self, element_id):
        raise NotImplementedError

    def script(self, body):
        """Runs `body` as a function in the page; returns what it returns."""
        raise NotImplementedError

    def screenshot(self, path):
        raise NotImplementedError

    def resize(self, width, height):
        raise NotImplementedError

    def root_pid(self):
        """The process under which all of the browser's run."""
        raise NotImplementedError

    def memory(self):
        return memory_of(self.root_pid())

    def quit(self):
        shutil.rmtree(self.profile, ignore_errors=True)


class SeleniumEngine(Engine):

    def __init__(self, downloads, driver, service_pid, extra=None):
        super().__init__(downloads)
        self.driver = driver
        self.service_pid = service_pid
        self.extra = extra or []

    def open(self, url):
        self.driver.get(url)

    def choose(self, input_id, path):
        self.driver.find_element(By.ID, input_id).send_keys(path)

    def click(self, element_id):
        self.driver.find_element(By.ID, element_id).click()

    def script(self, body):
        return self.driver.execute_script(body)

    def screenshot(self, path):
        self.driver.save_screenshot(path)

    def resize(self, width, height):
        self.driver.set_window_size(width, height)

    def root_pid(self):
        return self.service_pid

    def quit(self):
        try:
            self.driver.quit()
        finally:
            for process in self.extra:
                process.terminate()
                process.wait()
            super().quit()


def start_chromium(downloads):
    """Headless Chromium with a new profile. No background networking: the
    machine's network may be closed."""
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    profile = tempfile.mkdtemp(prefix="nimbral-chromium-")
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--window-size=1000,1000", "--user-data-dir=" + profile]:
        options.add_argument(argument)
    # Many downloads from one page in a row, which Chromium would otherwise
    # stop asking to allow.
    options.add_experimental_option("prefs", {
        "download.default_directory": downloads, "download.prompt_for_download": False,
        "profile.default_content_setting_values.automatic_downloads": 1})
    service = webdriver.chrome.service.Service(executable_path=CHROMEDRIVER)
    driver = webdriver.Chrome(service=service, options=options)
    engine = SeleniumEngine(downloads, driver, service.process.pid)
    engine.name = "chromium"
    return engine


def wait_for_port(port, process):
    deadline = time.monotonic() + STARTUP_SECONDS
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError("the driver ended at start")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.1)
    raise RuntimeError("the driver did not start")


def start_webkit(downloads):
    """MiniBrowser on a display of its own (Xvfb), through WebKitWebDriver.
    WebKitGTK saves downloads in the home folder, so the driver runs with
    `downloads` as its home."""
    display = ":%d" % (100 + free_port() % 800)
    xvfb = subprocess.Popen([XVFB, display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    port = free_port()
    environment = dict(os.environ, DISPLAY=display, HOME=downloads, XDG_DOWNLOAD_DIR=downloads)
    driver_process = subprocess.Popen([WEBKIT_DRIVER, "--port=%d" % port], env=environment,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for_port(port, driver_process)
        options = webdriver.WebKitGTKOptions()
        options.binary_location = minibrowser()
        options.add_argument("--automation")
        driver = webdriver.Remote(command_executor="http://127.0.0.1:%d" % port, options=options)
    except Exception:
        driver_process.terminate()
        xvfb.terminate()
        raise
    # Selenium would upload a chosen file through the driver, which
    # WebKitWebDriver does not take: the file is on this machine already.
    driver.file_detector = UselessFileDetector()
    driver.set_window_size(1000, 1000)
    engine = SeleniumEngine(downloads, driver, driver_process.pid, [driver_process, xvfb])
    engine.name = "webkit"
    return engine


class FirefoxEngine(Engine):
    """Firefox driven by browser_bridge.js over its standard input and
    output."""

    name = "firefox"

    def __init__(self, downloads, build):
        super().__init__(downloads)
        environment = dict(os.environ,
                           NODE_PATH=os.path.join(tools_folder(build), "node_modules"))
        self.bridge = subprocess.Popen(["node", BRIDGE], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, env=environment)
        self.call("launch", executable=FIREFOX, profile=self.profile, downloads=downloads)

    def call(self, op, **arguments):
        self.bridge.stdin.write((json.dumps(dict(arguments, op=op)) + "\n").encode())
        self.bridge.stdin.flush()
        line = self.bridge.stdout.readline()
        if not line:
            raise RuntimeError("the Firefox bridge ended")
        answer = json.loads(line)
        if "error" in answer:
            raise RuntimeError("Firefox: %s: %s" % (op, answer["error"]))
        return answer["value"]

    def open(self, url):
        self.call("goto", url=url)

    def choose(self, input_id, path):
        self.call("upload", id=input_id, path=path)

    def click(self, element_id):
        self.call("click", id=element_id)

    def script(self, body):
        return self.call("script", body=body)

    def screenshot(self, path):
        self.call("screenshot", path=path)

    def resize(self, width, height):
        self.call("size", width=width, height=height)

    def root_pid(self):
        return self.bridge.pid

    def quit(self):
        try:
            self.call("quit")
        except (RuntimeError, OSError, ValueError):
            pass
        self.bridge.wait()
        super().quit()


def start(name, downloads, build):
    """Starts engine `name`, downloading into `downloads`."""
    if name == "chromium":
        return start_chromium(downloads)
    if name == "firefox":
        return FirefoxEngine(downloads, build)
    return start_webkit(downloads)
