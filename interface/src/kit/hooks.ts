import { useEffect, useState, type KeyboardEvent, type RefObject } from "react";
import { clearIntervalFn, setIntervalFn } from "../kernel/timers";

/** The current time in ms, re-read every intervalMs. */
export function useNow(intervalMs: number): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    setNow(Date.now());
    const handle = setIntervalFn(() => setNow(Date.now()), intervalMs);
    return () => clearIntervalFn(handle);
  }, [intervalMs]);
  return now;
}

/** Whether the element is in view, inside the window and every scrolling box around it; true where that cannot be told. */
export function useOnScreen(ref: RefObject<Element | null>): boolean {
  const [onScreen, setOnScreen] = useState(true);
  useEffect(() => {
    const element = ref.current;
    if (!element || typeof IntersectionObserver === "undefined") return;
    const watcher = new IntersectionObserver((entries) => setOnScreen(entries.at(-1)?.isIntersecting ?? true));
    watcher.observe(element);
    return () => watcher.disconnect();
  }, [ref]);
  return onScreen;
}

const NON_FIELD_INPUT_TYPES = new Set(["button", "submit", "reset", "image", "hidden", "file"]);

function isFormField(element: Element): element is HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement {
  if (!(element instanceof HTMLElement) || element.matches(":disabled")) return false;
  if (element instanceof HTMLTextAreaElement || element instanceof HTMLSelectElement) return true;
  return element instanceof HTMLInputElement && !NON_FIELD_INPUT_TYPES.has(element.type);
}

function isSubmitControl(element: Element): boolean {
  if (element instanceof HTMLButtonElement) return element.type === "submit";
  return element instanceof HTMLInputElement && (element.type === "submit" || element.type === "image");
}

/** The form's default button, as the browser's implicit submission finds it: its first submit control. */
function defaultButton(form: HTMLFormElement): Element | undefined {
  return [...form.elements].find(isSubmitControl);
}

/**
 * Enter in a form field moves to the next field; in the last one it submits the form with validation.
 * A form whose default button is disabled is not submitted, as the browser's own implicit submission does.
 */
export function useSubmitOnEnter(): (event: KeyboardEvent<HTMLFormElement>) => void {
  return onEnter;
}

function onEnter(event: KeyboardEvent<HTMLFormElement>): void {
  if (event.key !== "Enter" || event.shiftKey || event.altKey || event.ctrlKey || event.metaKey) return;
  if (event.nativeEvent.isComposing) return;
  const target = event.target as Element;
  if (!isFormField(target) || target instanceof HTMLTextAreaElement) return;
  const form = target.form;
  if (!form) return;
  const fields = [...form.elements].filter(isFormField);
  const at = fields.indexOf(target);
  if (at === -1) return;
  event.preventDefault();
  if (at < fields.length - 1) {
    fields[at + 1].focus();
    return;
  }
  const button = defaultButton(form);
  if (button && button.matches(":disabled")) return;
  form.requestSubmit();
}
