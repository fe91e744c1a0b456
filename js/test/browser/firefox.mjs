// SPDX-License-Identifier: MIT
// Starts the system's Firefox headless through puppeteer-core (WebDriver
// BiDi; puppeteer downloads no browser): ZEB_MP3_FIREFOX, else firefox-esr or
// firefox on PATH.
import { existsSync } from "node:fs";
import { delimiter, join } from "node:path";
import puppeteer from "puppeteer-core";

export function findFirefox() {
  if (process.env.ZEB_MP3_FIREFOX) return process.env.ZEB_MP3_FIREFOX;
  for (const dir of (process.env.PATH ?? "").split(delimiter)) {
    for (const name of ["firefox-esr", "firefox"]) {
      if (dir && existsSync(join(dir, name))) return join(dir, name);
    }
  }
  return null;
}

export async function launchFirefox(prefs = {}) {
  const executablePath = findFirefox();
  if (!executablePath) throw new Error("Firefox not found: install firefox-esr or set ZEB_MP3_FIREFOX");
  return puppeteer.launch({
    browser: "firefox",
    executablePath,
    headless: true,
    // No updates, telemetry or other background connections: the machine may have no network.
    extraPrefsFirefox: {
      "app.update.enabled": false, "browser.shell.checkDefaultBrowser": false, "datareporting.policy.dataSubmissionEnabled": false,
      "toolkit.telemetry.enabled": false, "network.captive-portal-service.enabled": false,
      "media.autoplay.default": 0, ...prefs,
    },
  });
}
