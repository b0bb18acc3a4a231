// What the workspace says beside "Audio disconnected" while the audio tries again by itself: when it tries
// next, counted down, or that it is trying now.
import { useTranslation } from "react-i18next";
import type { RetryState } from "../../kernel/retrySchedule";
import { Badge, useNow } from "../../kit";

export function AudioRetryNote({ retry }: { retry: RetryState }) {
  const { t } = useTranslation("common");
  const now = useNow(1_000);
  const text =
    retry.kind === "trying"
      ? t("workspace.audioRetryingNow")
      : t("workspace.audioRetryIn", { seconds: Math.max(0, Math.ceil((retry.at - now) / 1_000)) });
  return <Badge tone="info">{text}</Badge>;
}
