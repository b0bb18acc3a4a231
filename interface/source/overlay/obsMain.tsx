// The browser-source entry, loaded by the window router for tab paths.
import "../../src/kernel/tokens.css";
import "./obsBrowserSource.css";
import { Suspense } from "react";
import { renderRootWhenReady } from "../../src/kernel/renderRoot";
import { applyBrandTheme } from "../../src/kernel/theme";
import { browserSourceTranslations } from "./browserSourceTranslations";
import { ObsBrowserSourceRoot } from "./ObsBrowserSourceRoot";

applyBrandTheme();
/** Settles once the page has rendered, with its translations: nothing it needs to show itself is loading then. */
export const rendered = renderRootWhenReady(
  <Suspense fallback={null}>
    <ObsBrowserSourceRoot />
  </Suspense>,
  "obsMain",
  browserSourceTranslations,
);
