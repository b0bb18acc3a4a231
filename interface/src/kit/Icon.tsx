import { ICONS, type IconName } from "./icons";
import { classNames } from "./classNames";

export interface IconProps {
  name: IconName;
  title?: string;
  mirrorInRtl?: boolean;
  className?: string;
}

export function Icon({ name, title, mirrorInRtl = false, className }: IconProps) {
  const labelled = title !== undefined && title !== "";
  return (
    <svg
      className={classNames("icon", "icon--stroke", mirrorInRtl && "icon--mirror", className)}
      viewBox="0 0 24 24"
      focusable="false"
      role={labelled ? "img" : undefined}
      aria-label={labelled ? title : undefined}
      aria-hidden={labelled ? undefined : true}
    >
      {labelled ? <title>{title}</title> : null}
      {ICONS[name].map((path) => (
        <path key={path} d={path} />
      ))}
    </svg>
  );
}
