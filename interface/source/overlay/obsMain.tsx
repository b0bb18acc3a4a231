// The browser-source entry, loaded by the window router for tab paths.
import "../../src/shell/tokens.css";
import "./obsBrowserSource.css";
import { Suspense } from "react";
import { loadClockFormat } from "../../src/schedules/clockFormat";
import { renderRootWhenReady } from "../../src/shell/renderRoot";
import { applyBrandTheme } from "../../src/shell/theme";
import { ObsBrowserSourceRoot } from "./ObsBrowserSourceRoot";

applyBrandTheme();
void loadClockFormat();
renderRootWhenReady(
  <Suspense fallback={null}>
    <ObsBrowserSourceRoot />
  </Suspense>,
  "obsMain",
);
