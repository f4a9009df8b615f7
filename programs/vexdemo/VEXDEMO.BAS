' VEXDEMO.BAS - the test file of the Vex Systems demonstration
'
' This file is what the demonstration prints when you pick Report Routines
' on the main menu and then choice 2, "Print the test file". It is copied
' line by line, exactly as it stands, to the screen, to the printer or to a
' file of your choice, so it also serves as a short guide to the program.
'
' THE MAIN MENU
'
' Move the bar with the Up and Down arrows, Home and End, or press the
' highlighted letter of an item; the bar only moves. Press Enter to run the
' item under the bar. After an item has run you come back to the menu.
'
' 1. Date Validate
'    Type a date as mm/dd/yyyy in the field below the menu. The field ends
'    by itself after the tenth character, or when you press Enter. A date
'    that does not exist (02/30/1993, 13/01/1992) costs a beep and the same
'    field is offered again; Esc leaves without checking.
'
' 2. Time ValiDate
'    Type a time of day as HH:MM on the 24-hour clock (13:45, not 1:45 PM)
'    and it is checked in the same way; the field ends after five keys.
'
' 3. Password Demo
'    Whatever you type shows as dots until you press Enter; then the demo
'    shows what you typed, which is the point of the demonstration.
'
' 4. BTrieve Test
'    A customer entry form: a name, a daytime phone number and a reference
'    number. Move between the fields with Tab, Shift-Tab and the arrows.
'    F10 accepts the form and the record is stored in CUSTOMER.MAS through
'    the record manager; Esc abandons the entry. Run MKCUST once first to
'    create the empty customer file.
'
' 5. Report Routines
'    A page with a numbered choice. Press a digit from 0 to 2; any other
'    key beeps.
'    1  shows today's date as the system keeps it and as a Julian number,
'       the year times 1000 plus the day of the year, in a box over the
'       page. Press any key to remove the box.
'    2  asks where the output should go: S for the screen, P for the
'       printer, F for a file whose name you type (up to 25 characters),
'       or Esc to change your mind. Then this file is copied there.
'    0  returns to the main menu.
'
'    On the screen the lines scroll up as they pass the bottom row; the
'    page is drawn again afterwards. If the printer is switched off, out
'    of paper or otherwise in trouble, a box says "Printer Error......".
'    Put the printer right and press a key: the line is sent again and the
'    copy goes on where it stopped, so no line is lost or doubled. Any
'    other error, a full disk for instance, shows a box with the error
'    number and where it arose, and ends the program. Please note both.
'
' 6. Exit to DOS
'    Asks EXIT? and waits for Y or N. N brings the menu back as it was.
'
' Thank you for trying the library. Every screen of this demonstration is
' drawn with its own routines: boxes, prompts, fields, menus and forms.
'
' End of VEXDEMO.BAS
