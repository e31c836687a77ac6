/* Every built-in of the interpreter's C library and utilities. */
#ifndef QNC_H
#define QNC_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <ctype.h>
#include <math.h>
#include <setjmp.h>
#include <errno.h>

/* Takes milliseconds, unlike the POSIX sleep, which takes seconds: sleep(2) asks for 2 ms here. */
int sleep(int milliseconds);
int msticks(void);
/* This family takes and returns double, so an int argument is converted on the way in and the
   result has to be converted back. */
double mintwo(double a, double b);
double maxtwo(double a, double b);
double minthree(double a, double b, double c);
double maxthree(double a, double b, double c);
double minfour(double a, double b, double c, double d);
double maxfour(double a, double b, double c, double d);
double scaleandqualify(double value, double low, double high, int qualify);
int trap(int code);
int setdigitalpin(int pin, int state);
int base64_init_codes(void);
int base64_decode(const char *input, char *output, int limit);

/* The console: system variables, messages, MQTT, the alarm stack, command lists, logging. */
int getintsysvar(char *name);
double getfloatsysvar(char *name);
char *getstrsysvar(char *name);
int setintsysvar(char *name, int value);
/* The value is passed as a double, the type getfloatsysvar returns. */
int setfloatsysvar(char *name, double value);
int setstrsysvar(char *name, char *value);
int scriptactionmessage(char *message);
int scriptpluginselect(char *name);
int scriptsegmentselect(int segment);
int scriptpluginmodechange(int mode);
int scriptcamerachange(char *url, int channel);
int scriptmqttconnect(char *message);
int scriptmqttsubscribe(char *message);
int scriptmqttpublish(char *message);
int scriptcountmqttmessages(void);
/* Takes no index: unlike with scriptpopalarmstackindex, the caller cannot say which message it
   wants. */
char *scriptmqttgetmessage(void);
int scriptmqttmessagesclear(void);
int scriptcountalarmstack(void);
char *scriptpopalarmstack(int mode, char *alarmid);
/* Picks the entry by position, where scriptpopalarmstack is given an alarm id. */
char *scriptpopalarmstackindex(int mode, int index);
char *scriptgetalarmstackoption(char *alarmid, char *option);
int scriptcommandstackadd(char *name, char *target, char *command);
/* Takes the name alone, so the name given to scriptcommandstackadd is what a script needs to keep
   for removing the command. */
int scriptcommandstackremove(char *name);
int scriptcommandstackclear(void);
int scriptcommandstackcount(void);
/* Draw commands have their own add, remove and clear calls, separate from those of the command
   stack above. */
int scriptdrawcommandstackadd(char *name, char *target, char *command);
int scriptdrawcommandstackremove(char *name);
int scriptdrawcommandstackclear(void);
char *scriptgetdatabaseinfo(char *siteid);
int scriptsenddebugmessage(char *text);
int logger(char *filename, char *text, int stamp);

#endif
