/* The script language's words are kept by area, each in a file of its own.
 * An area's function answers -1 when the line is none of its words, 0 when
 * its word failed (error set), 1 when the word ran. */
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "host/zyp.h"

int script_dialogWords(const std::vector<std::string> &w, std::string &error, bool &stop);
int script_mouseWords(const std::vector<std::string> &w, std::string &error, bool &stop);
int script_menuWords(const std::vector<std::string> &w, std::string &error, bool &stop);
int script_rexxWords(const std::vector<std::string> &w, std::string &error, bool &stop);
int script_ddeWords(const std::vector<std::string> &w, std::string &error, bool &stop);
int script_printWords(const std::vector<std::string> &w, std::string &error, bool &stop);
int script_shellWords(const std::vector<std::string> &w, std::string &error, bool &stop);
int script_windowWords(const std::vector<std::string> &w, std::string &error, bool &stop);
/* Runs work on a fiber of the dialog words, then pumps; returns once it
 * ended or a dialog's loop waits in it (false and an error text when no
 * fiber could be made). */
bool script_give(const std::function<void()> &work, std::string &error);
int script_configWords(const std::vector<std::string> &w, std::string &error, bool &stop);
/* A printed text: bytes below 0x20 as \xHH. */
std::string script_escaped(const std::string &s);
int script_dndWords(const std::vector<std::string> &w, std::string &error, bool &stop);
/* After the last line: false (error set) when the script left something
 * unfinished, such as a dialog still open. */
bool script_atEnd(std::string &error);

/* NUMBER: decimal, or hexadecimal after 0x; 32 bits signed or unsigned. */
bool script_number(const std::string &text, long &value);
/* "Ctrl+Shift+Home", "F5", "Ctrl+a" pressed COUNT times; false when unknown.
 * With CLIENT the keys are typed into that edit client, paced by it. */
bool pressKey(const std::string &spec, int count, HWND client = 0);
/* The frame of an edit client. */
HWND frameOf(HWND client);
/* KM_COMMAND with the text in a block handed over whole; false and an
 * error text when the window took none. */
bool script_sendCommand(HWND client, const std::string &text, std::string &error);
/* Window N's client (N counts the windows opened in this run from 1); 0
 * and an error text when there is none or it is closed. */
HWND script_window(const std::string &text, std::string &error);
/* A hidden frame (and client) shown, since a hidden window takes no mouse. */
void script_showFrame(HWND client);
/* Reads a TARGET from w[i...] as a desktop point, advancing i past it. */
bool script_target(const std::vector<std::string> &w, size_t &i, POINTL &at, std::string &error);
/* false with "no edit window is open" when w is 0. */
bool needWindow(HWND w, std::string &error);
