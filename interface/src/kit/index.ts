// The control panel's UI kit.
export { AuthDragStrip } from "./AuthDragStrip";
export { Badge, Chip, CopyableValue, EmptyState, StatusDot, Toolbar, type Tone } from "./bits";
export { brandMark } from "./brandMark";
export { Button, Spinner } from "./Button";
export { classNames } from "./classNames";
export { Dialog, ModalLayer } from "./Dialog";
export { DRAG_REGION, NO_DRAG, dragRegionHandlers } from "./dragRegion";
export { Field, Fieldset } from "./Field";
export { useNow, useOnScreen, useSubmitOnEnter } from "./hooks";
export { Icon } from "./Icon";
export { ICONS, type IconName } from "./icons";
export { InfoPopover } from "./InfoPopover";
export { Input, PasswordInput, Select, Switch, Textarea, type InputProps } from "./Input";
export { LanguageOptions } from "./LanguageOptions";
export { LanguageSwitcher } from "./LanguageSwitcher";
export { Panel, PanelHeader } from "./Panel";
export { useSeen } from "./seen";
export { WindowControls } from "./WindowControls";
export {
  detectPlatform,
  loadWindowControls,
  withWindow,
  type Platform,
  type WindowApi,
  type WindowApiLoader,
} from "./windowControls";
