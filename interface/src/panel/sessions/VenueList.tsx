import { useTranslation } from "react-i18next";
import { Button, EmptyState } from "../../kit";

export interface ListedVenue {
  venueId: string;
  venueName?: string | null;
  displayName?: string | null;
}

export function venueLabel(venue: ListedVenue): string {
  return venue.displayName || venue.venueName || venue.venueId;
}

export interface VenueListProps {
  venues: readonly ListedVenue[];
  onSelect?: (venueId: string) => void;
}

export function VenueList({ venues, onSelect }: VenueListProps) {
  const { t } = useTranslation("common");
  return (
    <section className="venue-list">
      {venues.length === 0 ? (
        <EmptyState icon="venue" title={t("venues.empty")} body={t("venues.emptyHint")} />
      ) : (
        <ul className="ui-list">
          {venues.map((venue) => (
            <li key={venue.venueId} className="venue-list-item">
              {onSelect ? (
                <Button variant="secondary" fullWidth onClick={() => onSelect(venue.venueId)}>
                  {venueLabel(venue)}
                </Button>
              ) : (
                venueLabel(venue)
              )}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
