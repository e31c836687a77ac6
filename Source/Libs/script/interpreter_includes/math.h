/* Mathematics; float is computed as double. */
#ifndef QNC_MATH_H
#define QNC_MATH_H

/* Angles are in radians, where M_PI is a half turn: cos(M_PI) is -1. */
#define M_PI 3.14159265358979323846
#define M_E 2.7182818284590452354

double acos(double x);
double asin(double x);
double atan(double x);
double ceil(double x);
double cos(double x);
double cosh(double x);
double exp(double x);
double fabs(double x);
double floor(double x);
double sin(double x);
double sinh(double x);
double sqrt(double x);
double tan(double x);
double tanh(double x);
double log(double x);
double log10(double x);
double pow(double x, double y);
/* The ordinate comes first: atan2(1, 0) is M_PI / 2, while atan2(0, 1) is 0. */
double atan2(double y, double x);

#endif
