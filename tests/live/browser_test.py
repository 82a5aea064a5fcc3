#!/usr/bin/python3
"""The live view in a real browser: headless Chromium (Selenium) opens the page of a short
simulated run of inlet-run --serve and checks that the running sample is shown, that a
chromatogram's points grow between two looks, that the PDA's spectrum is drawn, that a finished
sample shows ok and its chromatograms come back from its raw file; then Ctrl-C ends inlet-run
with the page still connected. Exit 77 (skipped) with the reason where it cannot run.

--screenshot FILE keeps a picture of the page (docs/live-view.md's is made so); everything else
is written to a temporary folder."""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77


def skip(reason):
    print("skipped: " + reason)
    sys.exit(SKIP)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--inlet-run", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--skip", default="")
    parser.add_argument("--screenshot", default="")
    parser.add_argument("--speed", default="60")
    args = parser.parse_args()
    if args.skip:
        skip(args.skip)
    for program in ("/usr/bin/chromium", "/usr/bin/chromedriver"):
        if not os.access(program, os.X_OK):
            skip(program + " is not installed (Debian: chromium, chromium-driver)")
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support.ui import WebDriverWait
    except ImportError:
        skip("Selenium is not installed for /usr/bin/python3 (Debian: python3-selenium)")

    with tempfile.TemporaryDirectory(prefix="inlet-live-browser-") as tmp:
        examples = os.path.join(args.source, "examples")
        for folder in ("methods", "hplc"):
            shutil.copytree(os.path.join(examples, folder), os.path.join(tmp, folder))
        with open(os.path.join(examples, "samples.csv"), encoding="utf-8") as f:
            rows = f.read().splitlines()
        with open(os.path.join(tmp, "samples.csv"), "w", encoding="utf-8") as f:
            f.write("\n".join(rows[:3]) + "\n")  # the header and two samples
        run = subprocess.Popen(
            [args.inlet_run, "--workstation", os.path.join(examples, "workstation.reg"),
             "--samples", os.path.join(tmp, "samples.csv"), "--out", os.path.join(tmp, "out"),
             "--speed", args.speed, "--serve", "127.0.0.1:0", "--serve-linger", "600"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            check_page(run, webdriver, Service, By, WebDriverWait, args.screenshot, tmp)
        finally:
            if run.poll() is None:
                run.kill()
                run.wait()


def check_page(run, webdriver, Service, By, WebDriverWait, screenshot, tmp):
    url = None
    stderr = []
    for line in run.stderr:
        stderr.append(line)
        found = re.search(r"live view at (http://127\.0\.0\.1:\d+/)", line)
        if found:
            url = found.group(1)
            break
    if not url:
        run.wait()
        sys.exit("inlet-run did not say where the live view is:\n" + "".join(stderr))
    # The rest of inlet-run's messages, kept for a failure's report.
    threading.Thread(target=lambda: stderr.extend(run.stderr), daemon=True).start()

    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1400,1900", "--user-data-dir=" + os.path.join(tmp, "chromium")):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        wait = WebDriverWait(driver, 30, poll_frequency=0.1)
        driver.get(url)

        # A running sample in the list, and the same one named as the current sample (read in
        # one look: at this speed the next sample may start between two).
        current = wait.until(lambda d: d.execute_script(
            "const row = document.querySelector('#samples tr[data-stage=running]');"
            "const current = document.getElementById('current').textContent;"
            "return row && current.startsWith('#' + row.dataset.number + ' ') ? current : null;"))
        print("current sample: " + current)

        # Every look is one script: the page draws its parts again as changes come, so an
        # element found in one call may be gone by the next.
        def received(d):
            return d.execute_script(
                "return Math.max(0, ...[...document.querySelectorAll('#charts .chart')]"
                ".map(c => Number(c.dataset.received || 0)));")
        first = wait.until(lambda d: received(d) or False)
        second = wait.until(lambda d: received(d) > first and received(d))
        print("chromatogram points received: %d, then %d" % (first, second))

        wait.until(lambda d: d.execute_script(
            "const plot = document.getElementById('spectrum-plot');"
            "return plot && Number(plot.dataset.points || 0) > 0 && !!plot.querySelector('canvas');"))
        wait.until(lambda d: d.execute_script(
            "return document.querySelectorAll('#devices .device.running').length > 0;"))

        wait.until(lambda d: d.execute_script(
            "return !!document.querySelector(\"#samples tr[data-number='1'][data-stage=ok]\");"))
        links = driver.execute_script(
            "return [...document.querySelectorAll(\"#samples tr[data-number='1'] td.files a\")]"
            ".map(a => a.getAttribute('href'))")
        assert any(link.startswith("/files/raw/") for link in links), links
        # The table is drawn again with each change: the button is found and clicked at once.
        driver.execute_script(
            "document.querySelector(\"#samples tr[data-number='1'] button.show\").click()")
        wait.until(lambda d: d.execute_script(
            "return [...document.querySelectorAll('#finished-charts .chart')]"
            ".some(c => Number(c.dataset.points || 0) > 0);"))
        if screenshot:
            driver.execute_script("window.scrollTo(0, 0)")
            driver.save_screenshot(screenshot)
        wait.until(lambda d: "ended" in d.execute_script(
            "return document.getElementById('run-state').textContent;"))
        stages = driver.execute_script(
            "return [...document.querySelectorAll('#samples tbody tr')].map(r => r.dataset.stage);")
        assert stages == ["ok", "ok"], stages

        # Ctrl-C while the page is connected: the linger ends, and so does inlet-run.
        run.send_signal(signal.SIGINT)
        status = run.wait(timeout=30)
        assert status == 0, "inlet-run ended with %d:\n%s" % (status, "".join(stderr))
        wait.until(lambda d: "server closed" in d.execute_script(
            "return document.getElementById('run-state').textContent;"))
    except Exception:
        print("".join(stderr), file=sys.stderr)
        raise
    finally:
        driver.quit()
    print("the live view showed the run")


if __name__ == "__main__":
    main()
