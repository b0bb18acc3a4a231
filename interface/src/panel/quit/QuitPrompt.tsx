// The protected quit as the window shows it: the quit flow and, while it asks, its dialog.
import { QuitDialog } from "./QuitDialog";
import { useQuitFlow, type QuitFlowOptions } from "./useQuitFlow";

export function QuitPrompt(options: QuitFlowOptions) {
  const quit = useQuitFlow(options);
  return quit.open ? (
    <QuitDialog
      liveSessionCount={quit.liveSessionCount}
      notTakenUp={quit.notTakenUp}
      unreleased={quit.unreleased}
      releasing={quit.releasing}
      onMinimizeToTray={() => void quit.minimizeToTray()}
      onExitHostingAndQuit={() => void quit.exitHostingAndQuit()}
      onEndSessionsAndQuit={() => void quit.endSessionsAndQuit()}
      onQuitAnyway={() => void quit.quitAnyway()}
      onCancel={quit.cancel}
    />
  ) : null;
}
