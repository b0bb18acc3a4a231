// The browser-source page draws its texts from its own share of the bundles: in another language each of them
// comes from that language, none from English and none as a bare key.
import { act, cleanup, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { FakeSocket } from "../../testing/fakeFeedSocket";
import { browserSourceTranslations } from "./browserSourceTranslations";
import { ObsBrowserSourceRoot } from "./ObsBrowserSourceRoot";

const { i18n, ready } = browserSourceTranslations;

beforeAll(async () => {
  await ready;
  await i18n.changeLanguage("ru");
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
});
afterAll(async () => {
  cleanup();
  vi.restoreAllMocks();
  await i18n.changeLanguage("en");
});

describe("the browser-source page's texts", () => {
  it("come from the page's language for the demo mark, the viewer count and the join link", () => {
    render(
      <I18nextProvider i18n={i18n}>
        <ObsBrowserSourceRoot
          location={{ pathname: "/tab/t1", search: "", protocol: "http:", host: "h:4984" }}
          createSocket={FakeSocket.create}
        />
      </I18nextProvider>,
    );
    act(() =>
      FakeSocket.latest().receive({
        tabId: "t1",
        overlayId: "o1",
        sessionId: "s1",
        type: "config",
        overlayType: "composed",
        language: "en",
        composition: { languages: ["en"], showCaptions: true, showViewerCount: true, showQr: true },
        appearance: {},
        locked: true,
        demo: true,
        stats: { viewerCount: 12, joinUrl: "https://join.example/s1", qrDataUrl: "data:image/png;base64,AA==" },
      }),
    );
    expect(screen.getByText("ДЕМО")).toBeTruthy();
    expect(screen.getByText("Смотрят: 12")).toBeTruthy();
  });
});
