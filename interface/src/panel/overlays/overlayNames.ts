// How the control panel names a session's overlays, in its overlay list and in the OBS panel alike: by the caption
// languages an overlay shows and its kind, numbered where two overlays would otherwise be named the same, so that
// an operator never copies the address of the wrong one.
import { leftToRight } from "../../kernel/bidi";
import { hasCaptionsOf, overlayTypeLabelKey, type OverlayConfig } from "../../overlay/model/overlayModel";

export interface OverlayName {
  /** The caption languages, joined; none for an overlay without captions. */
  languages: string | null;
  /** The translation key of the overlay's kind. */
  kindKey: string;
  /** Its place among the overlays named alike, from 1; none when no other overlay is named alike. */
  number: number | null;
}

function captionLanguagesText(overlay: OverlayConfig): string | null {
  if (!hasCaptionsOf(overlay.type, overlay.composition)) return null;
  return overlay.composition.languages.length > 0 ? overlay.composition.languages.join(", ") : overlay.language;
}

/** The name of each overlay, in the order given. */
export function overlayNames(overlays: readonly OverlayConfig[]): OverlayName[] {
  const named = overlays.map((overlay) => ({
    languages: captionLanguagesText(overlay),
    kindKey: overlayTypeLabelKey(overlay.type),
  }));
  const alike = (name: (typeof named)[number]) =>
    named.filter((other) => other.languages === name.languages && other.kindKey === name.kindKey);
  return named.map((name) => {
    const group = alike(name);
    return { ...name, number: group.length > 1 ? group.indexOf(name) + 1 : null };
  });
}

/** The overlay's kind as shown, with its number when it has one. */
export function kindText(name: OverlayName, t: (key: string) => string): string {
  return name.number === null ? t(name.kindKey) : `${t(name.kindKey)} ${name.number}`;
}

/** The whole name as one line of text: the languages, read left to right in any page, then the kind. */
export function overlayNameText(name: OverlayName, t: (key: string) => string): string {
  const kind = kindText(name, t);
  return name.languages === null ? kind : `${leftToRight(name.languages)} · ${kind}`;
}
