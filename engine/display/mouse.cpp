/* The mouse manager: a state machine over a caller's MouseState that turns
 * the raw button, move and timer messages of a window into six gestures
 * (click, double click, drag start, move, cancel and end), with the
 * system's double-click time and box, the mouse captured while a gesture
 * runs and one window timer. Exported as mousemgr_proc so that other
 * windows of the host can use the same machine; the edit window keeps its
 * record in the EditInstance (set up by mouse_initManager). */
#include <stdlib.h>

#include "engine/display/editwin.h"

namespace {

// These values go out as the first message parameter, so their order is part of the interface to
// the target windows.
enum : uint16_t { NOTIFY_CLICK = 0, NOTIFY_DOUBLE, NOTIFY_DRAGSTART, NOTIFY_DRAGMOVE,
                  NOTIFY_CANCEL, NOTIFY_DRAGEND };
// PRESSED waits to become a click or a drag, RELEASED waits for a second click, HELD is a press
// that outlasted the double-click time, and WAIT_RELEASE ignores input until the buttons are up.
enum : uint8_t { IDLE = 0, PRESSED, WAIT_RELEASE, RELEASED, DRAGGING, HELD };

bool isDown(ULONG m) { return m == WM_BUTTON1DOWN || m == WM_BUTTON2DOWN || m == WM_BUTTON3DOWN; }
bool isUp(ULONG m) { return m == WM_BUTTON1UP || m == WM_BUTTON2UP || m == WM_BUTTON3UP; }
bool isDouble(ULONG m) {
  return m == WM_BUTTON1DBLCLK || m == WM_BUTTON2DBLCLK || m == WM_BUTTON3DBLCLK;
}

bool keyDown(LONG vk) { return (WinGetKeyState(HWND_DESKTOP, vk) & KS_DOWN) != 0; }

/* The button whose up message this is (1..3), 0 for none. */
int buttonOfUp(uint16_t up) {
  if (up == WM_BUTTON1UP) return 1;
  if (up == WM_BUTTON2UP) return 2;
  if (up == WM_BUTTON3UP) return 3;
  return 0;
}

/* The top-level window the window belongs to (the desktop's child). */
HWND topLevelOf(HWND w) {
  // Climbs until the next parent is none, the desktop or the object window; only a zero window
  // gives 0.
  for (HWND p = w; p;) {
    HWND parent = WinQueryWindow(p, QW_PARENT);
    if (!parent || parent == HWND_DESKTOP || parent == HWND_OBJECT) return p;
    p = parent;
  }
  return 0;
}

/* The machine's helpers and state entries, on the record and the window
 * whose mouse messages these are (its timer and its capture). */
struct Machine {
  MouseState *m;
  HWND window;
  HAB hab;

  // The record itself goes along as second parameter, so the target reads position, start and keys
  // from it. When posted, it is read later, so it must still exist then and may already have moved
  // on.
  void mousemgr_notify(uint16_t code) {
    if (!m->target) return;
    if (m->send)
      WinSendMsg(m->target, m->message, (MPARAM)code, MP_FROMPTR(m));
    else
      WinPostMsg(m->target, m->message, (MPARAM)code, MP_FROMPTR(m));   /* not repeated */
  }
  bool mousemgr_anyButtonDown() {
    return keyDown(VK_BUTTON1) || keyDown(VK_BUTTON2) || keyDown(VK_BUTTON3);
  }
  bool mousemgr_buttonDown() {
    // The gesture's button is known by its up message, set when the press was accepted.
    int b = buttonOfUp(m->upMessage);
    return b && keyDown(VK_BUTTON1 + b - 1);
  }
  // A second button held along with the gesture's own makes this false, which ends a press before
  // it can become a drag.
  bool mousemgr_onlyButtonDown() {
    int b = buttonOfUp(m->upMessage);
    if (!b || !keyDown(VK_BUTTON1 + b - 1)) return false;
    for (int o = 1; o <= 3; o++)
      if (o != b && keyDown(VK_BUTTON1 + o - 1)) return false;
    return true;
  }
  bool mousemgr_beyondDragBox() {
    // A box size of 0 means the system's double-click size. The test is strict: with a size of 5,
    // a move of 5 is still inside and 6 is beyond.
    int32_t bx = m->boxX ? m->boxX : WinQuerySysValue(HWND_DESKTOP, SV_CXDBLCLK);
    int32_t by = m->boxY ? m->boxY : WinQuerySysValue(HWND_DESKTOP, SV_CYDBLCLK);
    int16_t dx = (int16_t)(m->startX - m->x), dy = (int16_t)(m->startY - m->y);
    return abs(dx) > bx || abs(dy) > by;
  }
  void startTimer(ULONG ms) { WinStartTimer(hab, window, m->timer, ms); }
  void stopTimer() { WinStopTimer(hab, window, m->timer); }
  void capture() { WinSetCapture(HWND_DESKTOP, window); }
  void release() {
    // Gives up the capture only if this window still holds it, so another window's capture is left
    // alone.
    if (WinQueryCapture(HWND_DESKTOP) == window) WinSetCapture(HWND_DESKTOP, 0);
  }

  void mousemgr_reset() {
    release();
    stopTimer();
    m->state = IDLE;
  }
  void mousemgr_press() {
    capture();
    // mousemgr_released leaves this timer running, so the double-click time counts from the press,
    // not from the release.
    startTimer((ULONG)WinQuerySysValue(HWND_DESKTOP, SV_DBLCLKTIME));
    m->state = PRESSED;
    m->startX = m->x;
    m->startY = m->y;
    // Sampled at the press, so later notifications carry the keys of the gesture's start; Shift
    // with Alt gives 5.
    m->keys = (uint8_t)((keyDown(VK_SHIFT) ? 1 : 0) | (keyDown(VK_CTRL) ? 2 : 0) |
                        (keyDown(VK_ALT) ? 4 : 0));
  }
  void mousemgr_waitRelease() {
    capture();
    // The tick checks the buttons again, so the state also ends when the up message never arrives.
    startTimer(500);
    m->state = WAIT_RELEASE;
  }
  void mousemgr_released() {
    release();
    m->state = RELEASED;
  }
  void mousemgr_dragging() {
    // The ticks repeat the drag move while the pointer rests or is outside the window.
    startTimer(100);
    m->state = DRAGGING;
  }
  void mousemgr_held() {
    stopTimer();
    m->state = HELD;
  }
  // Ends a gesture without losing track of buttons that are still down: they must come up before a
  // new press counts.
  void mousemgr_settle() {
    if (mousemgr_anyButtonDown())
      mousemgr_waitRelease();
    else
      mousemgr_reset();
  }

  /* The owner decides whether a press starts a gesture; a window whose
   * owner is 0 (its parent is no frame of ours) answers for its own
   * top-level window, else no press of it would ever start one. */
  HWND owner() { return m->owner ? (HWND)m->owner : topLevelOf(window); }

  void run(ULONG msg, MPARAM mp1, MPARAM mp2) {
    bool down = isDown(msg), up = isUp(msg), dbl = isDouble(msg);
    bool move = msg == WM_MOUSEMOVE, timer = msg == WM_TIMER;
    bool ownUp = up && msg == m->upMessage;
    switch (m->state) {
      case IDLE:
        if (down) {
          HWND o = owner();
          // A press starts a gesture only in the active top-level window; otherwise it just
          // activates that window and is swallowed until its release.
          if (o && WinQueryActiveWindow(HWND_DESKTOP) == o && !m->activateOnly) {
            mousemgr_press();
            // Each button's up message is numbered one above its down message.
            m->upMessage = (uint16_t)(msg + 1);
          } else {
            if (o) WinSetActiveWindow(HWND_DESKTOP, o);
            mousemgr_waitRelease();
          }
        } else if (dbl) {
          mousemgr_waitRelease();
        } else if (timer) {
          stopTimer();   /* a stray tick */
        }
        break;
      case PRESSED:
        if (down || dbl) {
          mousemgr_waitRelease();
        } else if (up) {
          if (!ownUp) {
            mousemgr_waitRelease();
          } else {
            release();
            // The button may come up far away with no move seen in between, so the drag is
            // reported as start and end together.
            if (mousemgr_beyondDragBox()) {
              stopTimer();
              mousemgr_notify(NOTIFY_DRAGSTART);
              mousemgr_notify(NOTIFY_DRAGEND);
              mousemgr_reset();
            } else {
              // With clickLater the click is held back until it is clear that no double click
              // follows.
              if (!m->clickLater) mousemgr_notify(NOTIFY_CLICK);
              mousemgr_released();
            }
          }
        } else if (move) {
          // A move without the button down means its release went unseen, so the press is dropped
          // without a notification.
          if (!mousemgr_onlyButtonDown()) {
            if (mousemgr_anyButtonDown()) {
              mousemgr_waitRelease();
            } else {
              stopTimer();
              mousemgr_reset();
            }
          } else if (mousemgr_beyondDragBox()) {
            mousemgr_notify(NOTIFY_DRAGSTART);
            mousemgr_dragging();
          }
        } else if (timer) {
          stopTimer();
          // The double-click time is over with the button still down; from HELD a release gives a
          // single click at once.
          if (mousemgr_onlyButtonDown())
            mousemgr_held();
          else
            mousemgr_settle();
        }
        break;
      case WAIT_RELEASE:
        if ((up || timer) && !mousemgr_anyButtonDown()) {
          release();
          stopTimer();
          mousemgr_reset();
        }
        break;
      case RELEASED:
        if (down) {
          stopTimer();
          // The held-back click goes out before the new press is handled, which keeps the target's
          // order right.
          if (m->clickLater) mousemgr_notify(NOTIFY_CLICK);
          mousemgr_reset();
          // The state is IDLE by now, so this nested call goes no deeper.
          run(msg, mp1, mp2);   /* a new press */
        } else if (dbl) {
          stopTimer();
          // A click held back by clickLater is dropped here; without clickLater the target has
          // already had a click before this.
          mousemgr_notify(NOTIFY_DOUBLE);
          mousemgr_waitRelease();
        } else if (up) {
          if (m->clickLater) mousemgr_notify(NOTIFY_CLICK);
          mousemgr_settle();
        } else if (move) {
          if (mousemgr_anyButtonDown()) {
            mousemgr_waitRelease();
          } else if (mousemgr_beyondDragBox()) {
            stopTimer();
            if (m->clickLater) mousemgr_notify(NOTIFY_CLICK);
            mousemgr_reset();
          }
        } else if (timer) {
          stopTimer();
          if (m->clickLater) mousemgr_notify(NOTIFY_CLICK);
          mousemgr_settle();
        }
        break;
      case DRAGGING:
        if (ownUp) {
          stopTimer();
          mousemgr_notify(NOTIFY_DRAGEND);
          // An up message with both parameters 0 resets at once, without asking for the other
          // buttons.
          if (!mp1 && !mp2)
            mousemgr_reset();
          else
            mousemgr_settle();
        } else if (move || timer) {
          // Losing the capture or missing the button's release cancels the drag instead of ending
          // it.
          if (mousemgr_buttonDown() && WinQueryCapture(HWND_DESKTOP) == window) {
            if (timer) {
              mousemgr_notify(NOTIFY_DRAGMOVE);
            } else {
              RECTL r{0, 0, 0, 0};
              WinQueryWindowRect(window, &r);
              // Moves outside the window are not reported one by one; there the target hears from
              // the timer ticks alone.
              if (m->x >= 0 && m->x < r.xRight - r.xLeft && m->y >= 0 && m->y < r.yTop - r.yBottom)
                mousemgr_notify(NOTIFY_DRAGMOVE);
            }
          } else {
            mousemgr_notify(NOTIFY_CANCEL);
            mousemgr_settle();
          }
        }
        break;
      case HELD:
        if (down || dbl) {
          mousemgr_waitRelease();
        } else if (up) {
          release();
          // The same choice as in PRESSED, but the click goes out at once even with clickLater, as
          // no double click can follow.
          if (mousemgr_beyondDragBox()) {
            mousemgr_notify(NOTIFY_DRAGSTART);
            mousemgr_notify(NOTIFY_DRAGEND);
          } else {
            mousemgr_notify(NOTIFY_CLICK);
          }
          mousemgr_reset();
        } else if (move) {
          if (!mousemgr_buttonDown()) {
            mousemgr_settle();
          } else if (mousemgr_beyondDragBox()) {
            mousemgr_notify(NOTIFY_DRAGSTART);
            mousemgr_dragging();
          }
        } else if (timer) {
          stopTimer();
          mousemgr_settle();
        }
        break;
      // A record with an unknown state starts over from IDLE.
      default:
        mousemgr_reset();
        break;
    }
  }
};

bool isMouseMessage(ULONG msg) {
  return msg == WM_MOUSEMOVE || msg == WM_TIMER || isDown(msg) || isUp(msg) || isDouble(msg);
}

}  // namespace

extern "C" WOLQ_API MRESULT mousemgr_proc(MouseState *m, HWND window, ULONG msg, MPARAM mp1,
                                          MPARAM mp2) {
  if (!m || !isMouseMessage(msg)) return 0;
  // Without this test another timer's tick would advance the gesture.
  if (msg == WM_TIMER && MP_LO(mp1) != m->timer) return 0;   /* another timer of the window */
  Machine k{m, window, WinQueryAnchorBlock(window)};
  if (msg == WM_TIMER) {
    // A timer message carries no position in its parameters, so the pointer's is queried in screen
    // coordinates and mapped to the window.
    POINTL p{0, 0};
    WinQueryMsgPos(k.hab, &p);
    WinMapWindowPoints(HWND_DESKTOP, window, &p, 1);
    m->x = (int16_t)p.x;
    m->y = (int16_t)p.y;
  } else {
    // The casts keep the sign: with the mouse captured, positions left of or below the window are
    // negative.
    m->x = (int16_t)MP_LO(mp1);
    m->y = (int16_t)MP_HI(mp1);
  }
  k.run(msg, mp1, mp2);
  return 0;
}

void mousemgr_proc(EditWindowWords *w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (w && w->inst) mousemgr_proc(&w->inst->window.mouse, w->window, msg, mp1, mp2);
}

void mouse_initManager(EditInstance *inst, uint32_t window, uint32_t owner) {
  MouseState &m = inst->window.mouse;
  // Clearing the record also puts the machine into IDLE; a running timer or capture is not ended
  // by this.
  m = MouseState{};
  m.timer = TIMER_MOUSE;
  m.message = KM_MOUSEEVENT;
  // Sent, not posted, so the window handles each gesture before the machine goes on and the record
  // still matches it.
  m.send = 1;
  m.target = window;
  m.owner = owner;
  m.clickLater = 0;
  // The mode is read once here and kept in the record.
  m.activateOnly = testModeFlags(inst, MODE_ACTIVATE_ONLY) ? 1 : 0;
  m.boxX = 0;
  m.boxY = 0;
}
