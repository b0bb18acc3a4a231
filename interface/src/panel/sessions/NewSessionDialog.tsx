import { runInAction } from "mobx";
import { observer } from "mobx-react-lite";
import { useTranslation } from "react-i18next";
import type { ClockFormatStore } from "../../clock/clockFormatStore";
import type { HostStore } from "../../live/host/hostStore";
import type { SessionDraft } from "../../live/host/sessionDraft";
import { Button, Dialog } from "../../kit";
import { SessionForm, type CreatedSessionRef } from "../sessionForm/SessionForm";
import type { SessionPresetStore } from "../sessionForm/sessionPresetStore";
import { VenueList, venueLabel } from "./VenueList";

export interface NewSessionDialogProps {
  host: HostStore;
  presets: SessionPresetStore<SessionDraft>;
  clock: ClockFormatStore;
  open: boolean;
  onClose: () => void;
  onCreated: (session: CreatedSessionRef) => void;
  hostsAnotherSession?: () => boolean;
}

/** Asks for the venue when the host has several, then shows the session form for it. */
export const NewSessionDialog = observer(function NewSessionDialog({
  host,
  presets,
  clock,
  open,
  onClose,
  onCreated,
  hostsAnotherSession,
}: NewSessionDialogProps) {
  const { t } = useTranslation("common");
  if (!open) return null;
  const venue = host.selectedVenue;
  if (!venue) {
    return (
      <Dialog size="md" title={t("venues.title")} closeLabel={t("dialog.close")} onClose={onClose}>
        <VenueList venues={host.venues} onSelect={(venueId) => host.selectVenue(venueId)} />
      </Dialog>
    );
  }
  const back =
    host.venues.length > 1 ? (
      <Button variant="ghost" size="sm" onClick={() => runInAction(() => (host.selectedVenue = null))}>
        {t("session.back")}
      </Button>
    ) : undefined;
  return (
    <Dialog
      size="md"
      title={t("session.create")}
      subtitle={venueLabel(venue)}
      closeLabel={t("dialog.close")}
      headerActions={back}
      onClose={onClose}
    >
      <SessionForm
        host={host}
        presets={presets}
        clock={clock}
        onCreated={onCreated}
        hostsAnotherSession={hostsAnotherSession}
      />
    </Dialog>
  );
});
