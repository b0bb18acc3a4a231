import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { leftToRight } from "../../kernel/bidi";
import { AuthStore } from "../../service/authStore";
import type { IdentityGateway } from "../../service/identity";
import "../../../testing/componentTestSetup";
import { AuthScreen, type RegionChoice } from "./AuthScreen";
import { HostGate } from "./HostGate";

function gateway(account: { userExists: boolean; hasPassword?: boolean }): IdentityGateway {
  return {
    getCurrentUser: vi.fn(async () => ({ username: "host" }) as never),
    fetchAuthSession: vi.fn(async () => ({}) as never),
    signIn: vi.fn(async () => undefined),
    signInWithPassword: vi.fn(async () => ({ isSignedIn: false, nextStep: { signInStep: "CONFIRM" } }) as never),
    confirmSignIn: vi.fn(async () => ({ nextStep: { signInStep: "CONFIRM_SIGN_IN_WITH_EMAIL_CODE" } }) as never),
    signOut: vi.fn(async () => undefined),
    checkUserExists: vi.fn(async () => account),
  };
}

const regions = (environment = "prod"): RegionChoice => ({
  environment,
  currentRegionCode: "us-east-1",
  availableRegions: [
    { code: "us-east-1", config: { displayName: "North America", name: "us" } as never },
    { code: "eu-west-1", config: { name: "Europe" } as never },
  ],
  changeRegion: vi.fn(async () => undefined),
});

async function signInWith(account: { userExists: boolean; hasPassword?: boolean }, environment?: string) {
  const identity = gateway(account);
  const auth = new AuthStore({ gateway: identity });
  const choice = regions(environment);
  render(<AuthScreen auth={auth} regions={choice} windowApi={async () => null} />);
  const email = screen.getByRole("textbox", { name: "Email Address" }) as HTMLInputElement;
  fireEvent.change(email, { target: { value: "host@example.test" } });
  await act(async () => fireEvent.click(screen.getByRole("button", { name: "Sign in" })));
  return { identity, auth, email, choice };
}

describe("AuthScreen", () => {
  it("asks for the password of an account that has one, focused, with the e-mail locked", async () => {
    const { email, identity } = await signInWith({ userExists: true, hasPassword: true });
    const password = screen.getByLabelText("Password");
    expect(document.activeElement).toBe(password);
    expect(email.disabled).toBe(true);
    expect(screen.getAllByRole("button", { name: "Sign in" })).toHaveLength(1);
    fireEvent.change(password, { target: { value: "wrong" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Sign in" })));
    expect(identity.signInWithPassword).toHaveBeenCalledWith("host@example.test", "wrong");
    expect(screen.getByRole("alert").textContent).toBe("Invalid password. Please try again.");
    expect((password as HTMLInputElement).value).toBe("wrong");
  });

  it("asks for a code otherwise; a wrong code and a resend keep it in its box", async () => {
    const { identity } = await signInWith({ userExists: true });
    const code = screen.getByRole("textbox", { name: "One-time code" }) as HTMLInputElement;
    expect(document.activeElement).toBe(code);
    fireEvent.change(code, { target: { value: "0000" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Verify code" })));
    expect(screen.getByRole("alert").textContent).toBe("Invalid code. Please try again.");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Resend Code" })));
    expect(identity.signIn).toHaveBeenCalledTimes(2);
    expect((screen.getByRole("textbox", { name: "One-time code" }) as HTMLInputElement).value).toBe("0000");
  });

  it("says when there is no account and offers no second form", async () => {
    await signInWith({ userExists: false });
    expect(screen.getByRole("alert").textContent).toBe("No account found");
    expect(screen.queryByRole("textbox", { name: "One-time code" })).toBeNull();
    expect(screen.queryByLabelText("Password")).toBeNull();
  });

  it("lists the regions by display name and hands a change to the region store", async () => {
    const { choice } = await signInWith({ userExists: false }, "dev");
    const region = screen.getByRole("combobox", { name: "Region" }) as HTMLSelectElement;
    expect([...region.options].map((option) => option.textContent)).toEqual(["North America", "Europe"]);
    fireEvent.change(region, { target: { value: "eu-west-1" } });
    expect(choice.changeRegion).toHaveBeenCalledWith("eu-west-1");
    expect(screen.getByLabelText("Current environment: dev")).toBeTruthy();
  });
});

describe("HostGate", () => {
  it.each([
    [
      "not-host",
      `Ask your venue admin to add you as a host, or use the viewer app at ${leftToRight("https://viewer.example.test")}.`,
    ],
    ["no-venues", "You don't have any venues assigned yet."],
    ["beta", "Beta access is required to host sessions. Contact your admin."],
  ] as const)("explains %s, offers sign-out and never the environment badge", (reason, text) => {
    const onSignOut = vi.fn();
    render(
      <HostGate
        reason={reason}
        frontendUrl="https://viewer.example.test"
        onSignOut={onSignOut}
        windowApi={async () => null}
      />,
    );
    expect(screen.getByText(text)).toBeTruthy();
    expect(document.querySelector(".auth-env-badge")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Sign out" }));
    expect(onSignOut).toHaveBeenCalledTimes(1);
  });

  it("shows nothing for ok", () => {
    const { container } = render(<HostGate reason="ok" onSignOut={() => undefined} />);
    expect(container.innerHTML).toBe("");
  });
});
