// The browser-source entry, loaded by the window router for tab paths.
import "../../src/kernel/tokens.css";
import "./obsBrowserSource.css";
import { Suspense } from "react";
import { loadClockFormat } from "../../src/clock/clockFormat";
import { renderRootWhenReady } from "../../src/kernel/renderRoot";
import { applyBrandTheme } from "../../src/kernel/theme";
import { ObsBrowserSourceRoot } from "./ObsBrowserSourceRoot";

applyBrandTheme();
void loadClockFormat();
renderRootWhenReady(
  <Suspense fallback={null}>
    <ObsBrowserSourceRoot />
  </Suspense>,
  "obsMain",
);
