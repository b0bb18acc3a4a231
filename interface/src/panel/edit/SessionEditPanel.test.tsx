import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import "../../../testing/componentTestSetup";
import { contextEdit, SessionEditPanel, type SessionEditPanelProps } from "./SessionEditPanel";

const custom = { general: [{ key: "topic", value: "Sunday" }] };

describe("SessionEditPanel", () => {
  it.each([
    [
      "none",
      { kind: "context", sessionContextName: null, sessionContextTemplateId: null, sessionContextDefaultId: null },
    ],
    ["template", { kind: "context", sessionContextTemplateId: "t1", sessionContextDefaultId: null }],
    ["default", { kind: "context", sessionContextTemplateId: null, sessionContextDefaultId: null }],
    [
      "custom",
      {
        kind: "context",
        sessionContext: custom,
        sessionContextName: "Custom context",
        sessionContextTemplateId: null,
        sessionContextDefaultId: null,
      },
    ],
  ] as const)("mode %s sends %j", (mode, edit) => {
    expect(contextEdit(mode, "t1", "", mode === "custom" ? custom : null)).toEqual(edit);
  });

  function panel(over: Partial<SessionEditPanelProps> = {}) {
    const onApply = vi.fn(async () => ({ ok: true as const }));
    const processContextDocument = vi.fn(async () => ({ context: { general: [{ key: "domain", value: "Church" }] } }));
    render(
      <SessionEditPanel
        wifiNetworkName="Hall"
        wifiPassword="pw"
        shareWifi
        inputLanguage="en"
        endpointDelayMs={2000}
        languages={[{ code: "en", name: "English" }]}
        busy={false}
        onApply={onApply}
        sessionContextDefaultId="d1"
        defaultContextTemplates={[{ contextId: "d1", name: "Standard" }]}
        processContextDocument={processContextDocument}
        {...over}
      />,
    );
    return { onApply, processContextDocument };
  }

  it("starts in the mode of the given ids and sends the chosen default", async () => {
    const { onApply } = panel();
    expect((screen.getByLabelText("Transcription context") as HTMLSelectElement).value).toBe("default");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save context" })));
    expect(onApply).toHaveBeenCalledWith({
      kind: "context",
      sessionContextTemplateId: null,
      sessionContextDefaultId: "d1",
    });
  });

  it("the switch alone sends nothing; Save Wi-Fi sends the three values", async () => {
    const { onApply } = panel();
    fireEvent.click(screen.getByLabelText("Share Wi-Fi with viewers"));
    expect(onApply).not.toHaveBeenCalled();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save Wi-Fi" })));
    expect(onApply).toHaveBeenCalledWith({
      kind: "wifi",
      wifiNetworkName: "Hall",
      wifiPassword: "pw",
      shareWifi: false,
    });
  });

  it("refuses a document over 768,000 bytes unread, and fills the fields from a processed one", async () => {
    const { processContextDocument, onApply } = panel();
    fireEvent.change(screen.getByLabelText("Transcription context"), { target: { value: "custom" } });
    const input = screen.getByLabelText("Upload context document");
    const big = new File([new Uint8Array(768_001)], "notes.txt");
    await act(async () => fireEvent.change(input, { target: { files: [big] } }));
    expect(screen.getByText("File is larger than 750 KB.")).toBeTruthy();
    expect(processContextDocument).not.toHaveBeenCalled();
    const small = new File(["hello"], "NOTES.TXT", { type: "text/plain" });
    await act(async () => fireEvent.change(input, { target: { files: [small] } }));
    expect(processContextDocument).toHaveBeenCalledWith("aGVsbG8=", "NOTES.TXT", "text/plain");
    expect((screen.getByLabelText("Domain") as HTMLInputElement).value).toBe("Church");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save context" })));
    expect(onApply).toHaveBeenLastCalledWith(
      expect.objectContaining({ sessionContext: { general: [{ key: "domain", value: "Church" }] } }),
    );
  });

  it("while busy the save buttons are disabled", () => {
    panel({ busy: true });
    expect((screen.getByRole("button", { name: "Save language" }) as HTMLButtonElement).disabled).toBe(true);
  });
});
