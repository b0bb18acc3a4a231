// The window's stack of open dialogs. Only the top one takes Escape and Tab; everything else directly under
// the document body is inert while a dialog is open. The kit clears only the inert marks it set itself. What
// draws only while it can be seen follows the stack's changes.

export interface ModalEntry {
  backdrop: HTMLElement;
  close: () => void;
}

export const FOCUSABLE_SELECTOR = [
  "a[href]",
  "button:not([disabled])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  'input:not([disabled]):not([type="hidden"])',
  '[contenteditable="true"]',
  '[tabindex]:not([tabindex="-1"])',
].join(", ");

const stack: ModalEntry[] = [];
const markedInert = new Set<Element>();
const stackWatchers = new Set<() => void>();

function top(): ModalEntry | undefined {
  return stack.at(-1);
}

/** Whether an open dialog lies over the element: the element is outside the top dialog's backdrop. */
export function coveredByModal(element: Element): boolean {
  const backdrop = top()?.backdrop;
  return backdrop !== undefined && !backdrop.contains(element);
}

/** Calls the watcher after every dialog put on or taken off the stack; answers the way to stop. */
export function watchModalStack(watcher: () => void): () => void {
  stackWatchers.add(watcher);
  return () => stackWatchers.delete(watcher);
}

function stackChanged(): void {
  updateInertMarks();
  for (const watcher of [...stackWatchers]) watcher();
}

function updateInertMarks(): void {
  const topBackdrop = top()?.backdrop;
  const needed = new Set<Element>(
    topBackdrop ? [...document.body.children].filter((child) => child !== topBackdrop) : [],
  );
  for (const element of [...markedInert]) {
    if (needed.has(element)) continue;
    element.removeAttribute("inert");
    markedInert.delete(element);
  }
  for (const element of needed) {
    if (element.hasAttribute("inert")) continue;
    element.setAttribute("inert", "");
    markedInert.add(element);
  }
}

function focusables(backdrop: HTMLElement): HTMLElement[] {
  return [...backdrop.querySelectorAll<HTMLElement>(FOCUSABLE_SELECTOR)].filter(
    (element) => element.closest("[hidden], [inert]") === null,
  );
}

function cycleFocus(backdrop: HTMLElement, backwards: boolean): void {
  const list = focusables(backdrop);
  if (list.length === 0) return;
  const at = list.indexOf(document.activeElement as HTMLElement);
  let next: number;
  if (backwards) next = at <= 0 ? list.length - 1 : at - 1;
  else next = at === -1 || at === list.length - 1 ? 0 : at + 1;
  list[next].focus();
}

function onDocumentKeyDown(event: KeyboardEvent): void {
  const entry = top();
  if (!entry) return;
  if (event.key === "Escape") {
    event.preventDefault();
    entry.close();
  } else if (event.key === "Tab") {
    event.preventDefault();
    cycleFocus(entry.backdrop, event.shiftKey);
  }
}

/** Puts a dialog on top of the stack; the listener is installed when the stack grows from empty. */
export function pushModal(entry: ModalEntry): void {
  if (stack.length === 0) document.addEventListener("keydown", onDocumentKeyDown);
  stack.push(entry);
  stackChanged();
}

/** Takes a dialog off the stack wherever it stands. */
export function removeModal(entry: ModalEntry): void {
  const at = stack.indexOf(entry);
  if (at === -1) return;
  stack.splice(at, 1);
  if (stack.length === 0) document.removeEventListener("keydown", onDocumentKeyDown);
  stackChanged();
}
