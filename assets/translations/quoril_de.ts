<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>main</name>
    <message>
        <source>Vindrel</source>
        <translation>Vindrel</translation>
    </message>
</context>
<context>
    <name>cover</name>
    <message>
        <source>Vindrel</source>
        <translation>Vindrel</translation>
    </message>
</context>
</TS>
