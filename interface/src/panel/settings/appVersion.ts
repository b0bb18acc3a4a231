/** The application's version, as the shell's application plugin reports it. */
export async function getAppVersion(): Promise<string> {
  const { invoke } = await import("../../kernel/commands");
  return String(await invoke<string>("plugin:app|version"));
}
