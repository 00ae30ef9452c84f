/*
 * Gives the numeric id under which the window class loads its icon.
 */
#pragma once

#define IDI_APP_ICON 101
