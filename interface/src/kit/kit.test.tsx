import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useRef, useState, type FormEvent } from "react";
import { describe, expect, it, vi } from "vitest";
import { i18n } from "../../testing/componentTestSetup";
import { Button } from "./Button";
import { Dialog } from "./Dialog";
import { Field } from "./Field";
import { useSubmitOnEnter } from "./hooks";
import { Input } from "./Input";
import { LanguageSwitcher } from "./LanguageSwitcher";
import { WindowControls } from "./WindowControls";
import { detectPlatform, type WindowApi } from "./windowControls";
import { AuthDragStrip } from "./AuthDragStrip";

function TwoDialogs({ onFirstClose = () => undefined }: { onFirstClose?: () => void }) {
  const [first, setFirst] = useState(true);
  const [second, setSecond] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setSecond(true)}>
        outside
      </button>
      {first ? (
        <Dialog
          title="First"
          onClose={() => {
            onFirstClose();
            setFirst(false);
          }}
        >
          <button type="button" onClick={() => setSecond(true)}>
            open second
          </button>
          <button type="button" onClick={() => setFirst(false)}>
            close first
          </button>
        </Dialog>
      ) : null}
      {second ? (
        <Dialog title="Second" onClose={() => setSecond(false)}>
          <button type="button">a</button>
          <input aria-label="b" />
          <button type="button" disabled>
            off
          </button>
          <button type="button" hidden>
            gone
          </button>
          <button type="button">c</button>
        </Dialog>
      ) : null}
    </>
  );
}

const backdropOf = (title: string) => screen.getByRole("dialog", { name: title }).parentElement as HTMLElement;
const press = (key: string, init: Partial<KeyboardEventInit> = {}) =>
  fireEvent.keyDown(document.activeElement ?? document.body, { key, ...init });

describe("modal stack", () => {
  it("makes the lower dialog inert, sends Escape to the top one and restores focus and marks on close", () => {
    render(<TwoDialogs />);
    const opener = screen.getByRole("button", { name: "open second" });
    opener.focus();
    fireEvent.click(opener);
    expect(backdropOf("Second").hasAttribute("inert")).toBe(false);
    expect(document.querySelector(".ui-modal-backdrop")?.hasAttribute("inert")).toBe(true);
    press("Escape");
    expect(screen.queryByRole("dialog", { name: "Second" })).toBeNull();
    expect(screen.getByRole("dialog", { name: "First" })).toBeTruthy();
    expect(document.activeElement).toBe(opener);
    expect(backdropOf("First").hasAttribute("inert")).toBe(false);
  });

  it("keeps the upper dialog on top and modal when the lower one closes first", () => {
    const firstClosed = vi.fn();
    render(<TwoDialogs onFirstClose={firstClosed} />);
    fireEvent.click(screen.getByRole("button", { name: "open second" }));
    fireEvent.click(screen.getByRole("button", { name: "close first", hidden: true }));
    expect(screen.queryByRole("dialog", { name: "First" })).toBeNull();
    const root = document.body.firstElementChild as HTMLElement;
    expect(root.hasAttribute("inert")).toBe(true);
    press("Escape");
    expect(screen.queryByRole("dialog", { name: "Second" })).toBeNull();
    expect(firstClosed).not.toHaveBeenCalled();
    expect(root.hasAttribute("inert")).toBe(false);
  });

  it("cycles Tab within the top dialog over enabled, shown elements only", () => {
    render(<TwoDialogs />);
    fireEvent.click(screen.getByRole("button", { name: "open second" }));
    const [a, b, c] = [
      screen.getByRole("button", { name: "a" }),
      screen.getByRole("textbox", { name: "b" }),
      screen.getByRole("button", { name: "c" }),
    ];
    c.focus();
    press("Tab");
    expect(document.activeElement).toBe(a);
    press("Tab", { shiftKey: true });
    expect(document.activeElement).toBe(c);
    press("Tab", { shiftKey: true });
    expect(document.activeElement).toBe(b);
    (document.activeElement as HTMLElement).blur();
    press("Tab");
    expect(document.activeElement).toBe(a);
  });

  it("leaves an inert mark it did not set", () => {
    const foreign = document.createElement("div");
    foreign.setAttribute("inert", "");
    document.body.append(foreign);
    const view = render(<Dialog title="Only" onClose={() => undefined} />);
    view.unmount();
    expect(foreign.hasAttribute("inert")).toBe(true);
    expect(view.container.hasAttribute("inert")).toBe(false);
    foreign.remove();
  });

  it("focuses the initial focus element, else the dialog box", () => {
    function WithTarget() {
      const target = useRef<HTMLInputElement>(null);
      return (
        <Dialog title="Focus" onClose={() => undefined} initialFocusRef={target}>
          <input ref={target} aria-label="target" />
        </Dialog>
      );
    }
    const view = render(<WithTarget />);
    expect(document.activeElement).toBe(screen.getByRole("textbox", { name: "target" }));
    view.unmount();
    render(<Dialog title="Box" onClose={() => undefined} />);
    expect(document.activeElement).toBe(screen.getByRole("dialog", { name: "Box" }));
  });
});

function EnterForm({
  fields,
  onSubmit,
  submitDisabled = false,
}: {
  fields: Array<"text" | "email" | "checkbox" | "textarea">;
  onSubmit: () => void;
  submitDisabled?: boolean;
}) {
  const onKeyDown = useSubmitOnEnter();
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onSubmit();
  };
  return (
    <form onKeyDown={onKeyDown} onSubmit={submit}>
      {fields.map((type, index) =>
        type === "textarea" ? (
          <textarea key={index} aria-label={`f${index}`} />
        ) : (
          <input key={index} type={type} aria-label={`f${index}`} />
        ),
      )}
      <button type="submit" disabled={submitDisabled}>
        go
      </button>
    </form>
  );
}

describe("useSubmitOnEnter", () => {
  const field = (index: number) => screen.getByLabelText(`f${index}`);

  it("submits a one-field form and moves on from the first of two boxes", () => {
    const onSubmit = vi.fn();
    const view = render(<EnterForm fields={["email"]} onSubmit={onSubmit} />);
    fireEvent.keyDown(field(0), { key: "Enter" });
    expect(onSubmit).toHaveBeenCalledTimes(1);
    view.unmount();
    render(<EnterForm fields={["text", "checkbox", "text"]} onSubmit={onSubmit} />);
    fireEvent.keyDown(field(0), { key: "Enter" });
    expect(document.activeElement).toBe(field(1));
    fireEvent.keyDown(field(1), { key: "Enter" });
    expect(document.activeElement).toBe(field(2));
    expect(onSubmit).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["with Shift", { shiftKey: true }],
    ["with Control", { ctrlKey: true }],
    ["during composition", { isComposing: true }],
  ])("does nothing special %s", (_name, init) => {
    const onSubmit = vi.fn();
    render(<EnterForm fields={["text"]} onSubmit={onSubmit} />);
    const event = new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true, ...init });
    field(0).dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
    expect(onSubmit).not.toHaveBeenCalled();
  });

  it("keeps Enter for new lines in a text area", () => {
    const onSubmit = vi.fn();
    render(<EnterForm fields={["textarea"]} onSubmit={onSubmit} />);
    const event = new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true });
    field(0).dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
    expect(onSubmit).not.toHaveBeenCalled();
  });

  it("leaves a form alone whose submit button is disabled", () => {
    const onSubmit = vi.fn();
    render(<EnterForm fields={["text"]} onSubmit={onSubmit} submitDisabled />);
    fireEvent.keyDown(field(0), { key: "Enter" });
    fireEvent.keyDown(field(0), { key: "Enter" });
    expect(onSubmit).not.toHaveBeenCalled();
  });
});

describe("Field", () => {
  it("wires the control's id, description and invalid state", () => {
    render(
      <Field label="Name" caption="Shown to viewers" error="Required" htmlFor="name">
        <Input />
      </Field>,
    );
    const box = screen.getByRole("textbox", { name: "Name" });
    expect(box.id).toBe("name");
    expect(box.getAttribute("aria-describedby")).toBe("name-caption name-error");
    expect(box.getAttribute("aria-invalid")).toBe("true");
    expect(screen.getByRole("alert").textContent).toBe("Required");
  });

  it("leaves aria-invalid off without an error and lets the control's own properties win", () => {
    render(
      <Field label="Name">
        <Input id="own" describedBy="elsewhere" />
      </Field>,
    );
    const box = screen.getByRole("textbox");
    expect(box.id).toBe("own");
    expect(box.getAttribute("aria-describedby")).toBe("elsewhere");
    expect(box.hasAttribute("aria-invalid")).toBe(false);
  });

  it("closes an open note on Escape without closing the dialog around it", () => {
    const onClose = vi.fn();
    render(
      <Dialog title="Settings" onClose={onClose}>
        <Field label="Delay" info="How long the engine waits">
          <Input />
        </Field>
      </Dialog>,
    );
    const trigger = screen.getByRole("button", { name: "More about Delay" });
    fireEvent.click(trigger);
    expect(screen.getByRole("note").textContent).toBe("How long the engine waits");
    fireEvent.keyDown(trigger, { key: "Escape" });
    expect(screen.queryByRole("note")).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(trigger, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe("Button", () => {
  it("is disabled, busy and shows the spinner in place of its icon while loading", () => {
    render(
      <Button loading icon="plus">
        Save
      </Button>,
    );
    const button = screen.getByRole("button", { name: "Save" });
    expect(button).toHaveProperty("disabled", true);
    expect(button.getAttribute("aria-busy")).toBe("true");
    expect(button.getAttribute("data-loading")).toBe("true");
    expect(button.querySelector(".ui-spinner")).not.toBeNull();
    expect(button.querySelector("svg")).toBeNull();
  });
});

describe("LanguageSwitcher", () => {
  it("selects the language of a tag with a region", async () => {
    await act(() => i18n.changeLanguage("pt-BR"));
    render(<LanguageSwitcher />);
    expect((screen.getByRole("combobox") as HTMLSelectElement).value).toBe("pt");
    await act(() => i18n.changeLanguage("en"));
  });
});

function fakeWindow(maximized: { value: boolean }) {
  let resized: (() => void) | undefined;
  const api: WindowApi = {
    minimize: vi.fn(async () => undefined),
    toggleMaximize: vi.fn(async () => undefined),
    close: vi.fn(async () => undefined),
    startDragging: vi.fn(async () => undefined),
    isMaximized: vi.fn(async () => maximized.value),
    onResized: vi.fn(async (callback: () => void) => {
      resized = callback;
      return () => {
        resized = undefined;
      };
    }),
  };
  return { api, resize: () => resized?.(), subscribed: () => resized !== undefined };
}

describe("WindowControls", () => {
  it("reads the maximised state again after a resize and says Restore", async () => {
    const state = { value: false };
    const window = fakeWindow(state);
    const view = render(<WindowControls platform="windows" windowApi={async () => window.api} />);
    await screen.findByRole("button", { name: "Maximize" });
    await waitFor(() => expect(window.subscribed()).toBe(true));
    state.value = true;
    act(() => window.resize());
    await screen.findByRole("button", { name: "Restore" });
    fireEvent.click(screen.getByRole("button", { name: "Close to tray" }));
    await waitFor(() => expect(window.api.close).toHaveBeenCalledTimes(1));
    view.unmount();
    expect(window.subscribed()).toBe(false);
  });

  it("renders nothing for a Mac", () => {
    const mac = { platform: "MacIntel", userAgent: "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)" };
    expect(detectPlatform(mac)).toBe("macos");
    expect(detectPlatform({ platform: "Linux x86_64", userAgent: "Mozilla/5.0 (X11; Linux x86_64)" })).toBe("windows");
    expect(detectPlatform(undefined)).toBe("windows");
    const { container } = render(<WindowControls platform={detectPlatform(mac)} windowApi={async () => null} />);
    expect(container.innerHTML).toBe("");
  });

  it("does nothing outside the shell", () => {
    render(<WindowControls platform="windows" windowApi={async () => null} />);
    fireEvent.click(screen.getByRole("button", { name: "Minimize" }));
    expect(screen.getByRole("button", { name: "Maximize" })).toBeTruthy();
  });
});

describe("AuthDragStrip", () => {
  it.each([
    ["dev", true],
    ["beta", true],
    ["prod", false],
    [undefined, false],
  ])("shows the environment badge for %s: %s", (environment, shown) => {
    render(<AuthDragStrip environment={environment} windowApi={async () => null} />);
    expect(screen.queryByLabelText(`Current environment: ${environment}`) !== null).toBe(shown);
  });

  it("starts a window drag on a press of the strip, not on its buttons, and maximises on a double press", async () => {
    const window = fakeWindow({ value: false });
    const { container } = render(<AuthDragStrip windowApi={async () => window.api} />);
    const strip = container.querySelector(".auth-drag-strip") as HTMLElement;
    fireEvent.mouseDown(strip, { button: 0, detail: 1 });
    await waitFor(() => expect(window.api.startDragging).toHaveBeenCalledTimes(1));
    fireEvent.mouseDown(strip, { button: 0, detail: 2 });
    await waitFor(() => expect(window.api.toggleMaximize).toHaveBeenCalledTimes(1));
    fireEvent.mouseDown(screen.getByRole("button", { name: "Minimize" }), { button: 0, detail: 1 });
    fireEvent.mouseDown(strip, { button: 2, detail: 1 });
    await Promise.resolve();
    expect(window.api.startDragging).toHaveBeenCalledTimes(1);
  });
});
