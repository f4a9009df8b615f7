/* The baseline for the terminal figures: vexdemo's main menu drawn with ncurses, as a plain
 * ncurses program would draw it (same texts, colours, double-line frame and bar), and the
 * report's print of a file to the screen (lines read as they arrive, the screen scrolling).
 *
 * Usage: ncurses_menu FILE. Down and Up move the bar; 'p' prints FILE from the row below the
 * prompt on, then "File has been printed!"; 'q' ends. A resize draws the menu again. */
#define _XOPEN_SOURCE_EXTENDED 1
#include <curses.h>
#include <locale.h>
#include <stdio.h>
#include <string.h>

enum { kGreen = 1, kBright = 2, kBar = 3 };

static const char* const kItems[] = {"Date Validate", "Time ValiDate",   "Password Demo",
                                     "BTrieve Test",  "Report Routines", "Exit to DOS"};

static attr_t Bright(int pair) {
    /* 16 colours: the bright ones as colours 8-15; fewer: as bold. */
    return COLORS >= 16 ? COLOR_PAIR(pair) : COLOR_PAIR(pair) | A_BOLD;
}

static void Put(int row, int column, const cchar_t* c) {
    mvadd_wch(row - 1, column - 1, c);
}

static void Menu(int bar) {
    cchar_t c;
    bkgdset(' ' | COLOR_PAIR(kGreen));
    erase();
    attrset(Bright(kBright));
    mvaddstr(1, 34, "Vex Systems");
    attrset(COLOR_PAIR(kGreen));
    mvaddstr(2, 31, "Include File Demo");
    mvaddstr(3, 36, "Main Menu");
    for (int col = 29; col <= 51; ++col) {
        setcchar(&c, L"\u2550", 0, kGreen, NULL);
        Put(9, col, &c);
        Put(16, col, &c);
    }
    for (int row = 10; row <= 15; ++row) {
        setcchar(&c, L"\u2551", 0, kGreen, NULL);
        Put(row, 28, &c);
        Put(row, 52, &c);
    }
    setcchar(&c, L"\u2554", 0, kGreen, NULL), Put(9, 28, &c);
    setcchar(&c, L"\u2557", 0, kGreen, NULL), Put(9, 52, &c);
    setcchar(&c, L"\u255a", 0, kGreen, NULL), Put(16, 28, &c);
    setcchar(&c, L"\u255d", 0, kGreen, NULL), Put(16, 52, &c);
    for (int i = 0; i < 6; ++i) {
        if (i == bar) {
            attrset(Bright(kBar));
            mvaddstr(9 + i, 29, kItems[i]);
        } else {
            attrset(Bright(kBright));
            mvaddnstr(9 + i, 29, kItems[i], 1);
            attrset(COLOR_PAIR(kGreen));
            addstr(kItems[i] + 1);
        }
    }
    attrset(COLOR_PAIR(kGreen));
    move(15, 0);
}

static void Print(const char* path) {
    FILE* f = fopen(path, "r");
    if (!f) return;
    scrollok(stdscr, TRUE);
    idlok(stdscr, TRUE); /* may scroll the terminal rather than repaint */
    attrset(COLOR_PAIR(kGreen));
    move(20, 0);
    char line[512];
    while (fgets(line, sizeof line, f)) {
        size_t n = strcspn(line, "\r\n");
        line[n] = '\0';
        addstr(line);
        addch('\n');
        refresh();
    }
    fclose(f);
    addstr("File has been printed!\n");
    refresh();
    scrollok(stdscr, FALSE);
}

int main(int argc, char** argv) {
    setlocale(LC_ALL, "");
    initscr();
    raw();
    noecho();
    keypad(stdscr, TRUE);
    start_color();
    init_pair(kGreen, COLOR_GREEN, COLOR_BLACK);
    init_pair(kBright, COLORS >= 16 ? 10 : COLOR_GREEN, COLOR_BLACK);
    init_pair(kBar, COLORS >= 16 ? 11 : COLOR_YELLOW, COLOR_BLACK);
    int bar = 0;
    Menu(bar);
    refresh();
    for (;;) {
        int key = getch();
        if (key == 'q' || key == ERR) break;
        if (key == KEY_DOWN || key == KEY_UP) {
            bar = (bar + (key == KEY_DOWN ? 1 : 5)) % 6;
            Menu(bar);
        } else if (key == KEY_RESIZE) {
            Menu(bar);
        } else if (key == 'p' && argc > 1) {
            Print(argv[1]);
            continue;
        }
        refresh();
    }
    endwin();
    return 0;
}
